#include "support/gbk_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaloom {
namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Folding applies to ASCII letters only: the second byte of a two-byte character is compared
// exactly even when it falls in the range of the ASCII letters.
bool MatchesAt(std::string_view text, std::size_t at, std::string_view what, bool ignoreCase) {
    if (!ignoreCase) return text.compare(at, what.size(), what) == 0;
    for (std::size_t i = 0; i < what.size(); ++i) {
        const unsigned char w = what[i];
        if (IsGbkLeadByte(w) && i + 1 < what.size() && IsGbkTrailByte(what[i + 1])) {
            if (text[at + i] != what[i] || text[at + i + 1] != what[i + 1]) return false;
            ++i;
        } else if (FoldAscii(text[at + i]) != FoldAscii(w)) {
            return false;
        }
    }
    return true;
}

// Length of the character that starts at `at`: 2 for a lead byte followed by a trail byte.
std::size_t CharLength(std::string_view text, std::size_t at) {
    return (IsGbkLeadByte(text[at]) && at + 1 < text.size() && IsGbkTrailByte(text[at + 1]))
               ? 2
               : 1;
}

// A UTF-8 sequence that iconv rejected: a well-formed but unmappable character is skipped whole
// (one "?" per character); anything else one byte at a time.
std::size_t BadUtf8Length(const char* at, std::size_t left) {
    const unsigned char lead = at[0];
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 1;
    if (length > left) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// A GBK pair that iconv rejected (an unmapped user-defined area): skipped whole when its second
// byte is not ASCII; a second byte that is an ASCII character is kept and converted.
std::size_t BadGbkLength(const char* at, std::size_t left) {
    const unsigned char lead = at[0];
    if (!IsGbkLeadByte(lead) || left < 2) return 1;
    const unsigned char trail = at[1];
    return (trail >= 0x80 && trail <= 0xFE) ? 2 : 1;
}

// Converts with iconv, replacing each bad input byte and going on after it.
// badLength tells how many input bytes a rejected sequence spans.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement,
                    std::size_t (*badLength)(const char*, std::size_t)) {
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
            // EILSEQ (invalid or unmappable) or EINVAL (truncated at the end): one replacement
            // for the bad sequence, then go on right after it.
            const std::size_t skip = std::min(badLength(in, inLeft), inLeft);
            out.append(replacement);
            in += skip;
            inLeft -= skip;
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
    if (what.size() > text.size() || from > text.size()) return kNoMatch;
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
    if (what.size() > text.size()) return kNoMatch;
    // One walk over the characters, remembering the last boundary where `what` matches.
    const std::size_t last = text.size() - what.size();
    std::size_t found = kNoMatch;
    for (std::size_t at = 0; at <= last;) {
        if (MatchesAt(text, at, what, ignoreCase)) found = at;
        if (at >= text.size()) break;
        at += CharLength(text, at);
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
    auto isBlankAt = [&](std::size_t at, std::size_t length) {
        return length == 1 ? text[at] == ' '
                           : static_cast<unsigned char>(text[at]) == 0xA1 &&
                                 static_cast<unsigned char>(text[at + 1]) == 0xA1;
    };
    // One walk over the characters: the kept part runs from the first to the last character
    // that is not a blank.
    std::size_t begin = kNoMatch;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharLength(text, at);
        if (!isBlankAt(at, length)) {
            if (begin == kNoMatch) begin = at;
            end = at + length;
        }
        at += length;
    }
    if (begin == kNoMatch) return std::string();
    return std::string(text.substr(begin, end - begin));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (CharLength(out, i) == 2) {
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
        if (CharLength(out, i) == 2) {
            ++i;
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 32);
        }
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert("GBK", "UTF-8", utf8, "?", BadUtf8Length);
}

std::string GbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", BadGbkLength);
}

}  // namespace tessaloom
