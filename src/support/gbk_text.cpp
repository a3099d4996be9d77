#include "support/gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace tessaloom {
namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool MatchesAt(std::string_view text, std::size_t at, std::string_view what, bool ignoreCase) {
    if (!ignoreCase) return text.compare(at, what.size(), what) == 0;
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (FoldAscii(text[at + i]) != FoldAscii(what[i])) return false;
    }
    return true;
}

// Length of the character that starts at `at`: 2 for a lead byte followed by another byte.
std::size_t CharLength(std::string_view text, std::size_t at) {
    return (IsGbkLeadByte(text[at]) && at + 1 < text.size()) ? 2 : 1;
}

// Converts with iconv, replacing each bad input byte and going on after it.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    out.reserve(input.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ (invalid or unmappable) or EINVAL (truncated at the end): skip one byte.
            out.append(replacement);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    iconv_close(cd);
    return out;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view what, std::size_t from,
                     bool ignoreCase) {
    if (what.size() > text.size()) return kNoMatch;
    const std::size_t last = text.size() - what.size();
    std::size_t at = 0;
    // Walk character by character from the start so that `from` is honoured on boundaries only.
    while (at < from && at < text.size()) at += CharLength(text, at);
    for (; at <= last; at += CharLength(text, at)) {
        if (MatchesAt(text, at, what, ignoreCase)) return at;
        if (at >= text.size()) break;
    }
    return kNoMatch;
}

std::size_t FindLastText(std::string_view text, std::string_view what, bool ignoreCase) {
    std::size_t found = kNoMatch;
    for (std::size_t at = FindText(text, what, 0, ignoreCase); at != kNoMatch;
         at = FindText(text, what, at + CharLength(text, at), ignoreCase)) {
        found = at;
        if (at >= text.size()) break;
    }
    return found;
}

long InStr(std::string_view text, std::string_view what, long startPosition, bool ignoreCase) {
    std::size_t from = startPosition < 1 ? 0 : static_cast<std::size_t>(startPosition - 1);
    if (from > text.size()) return -1;
    std::size_t at = FindText(text, what, from, ignoreCase);
    return at == kNoMatch ? -1 : static_cast<long>(at) + 1;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool ignoreCase) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (at + from.size() <= text.size() && MatchesAt(text, at, from, ignoreCase)) {
            out.append(to);
            at += from.size();
            continue;
        }
        std::size_t len = CharLength(text, at);
        out.append(text.substr(at, len));
        at += len;
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    for (;;) {
        if (begin < end && text[begin] == ' ') {
            ++begin;
        } else if (begin + 1 < end && static_cast<unsigned char>(text[begin]) == 0xA1 &&
                   static_cast<unsigned char>(text[begin + 1]) == 0xA1) {
            begin += 2;
        } else {
            break;
        }
    }
    for (;;) {
        if (end > begin && text[end - 1] == ' ') {
            --end;
            continue;
        }
        // A trailing A1 A1 counts only when it is a whole character: walk from `begin`.
        if (end >= begin + 2 && static_cast<unsigned char>(text[end - 1]) == 0xA1 &&
            static_cast<unsigned char>(text[end - 2]) == 0xA1) {
            std::size_t at = begin;
            while (at + CharLength(text, at) < end) at += CharLength(text, at);
            if (at == end - 2) {
                end -= 2;
                continue;
            }
        }
        break;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsGbkLeadByte(out[i]) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] >= 'A' && out[i] <= 'Z') {
            out[i] = static_cast<char>(out[i] + 32);
        }
    }
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsGbkLeadByte(out[i]) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 32);
        }
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?"); }

std::string GbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD");
}

}  // namespace tessaloom
