// The GBK helpers against plain character walks: searches find exactly the matches that start on
// a character boundary, replacement and trimming agree with a walk that never splits a
// character, and the conversions give well-formed text and round-trip what they can hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/gbk_text.h"

namespace {

using namespace tessaloom;
using fuzz::CharAt;

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Whether `what` is at `at`: two-byte characters of `what` compare exactly, single bytes with
// ASCII letters folded when asked.
bool SameAt(std::string_view text, std::size_t at, std::string_view what, bool ignoreCase) {
    if (at + what.size() > text.size()) return false;
    for (std::size_t i = 0; i < what.size();) {
        const std::size_t length = CharAt(what, i);
        if (length == 2 || !ignoreCase) {
            if (text.compare(at + i, length, what.substr(i, length)) != 0) return false;
        } else if (Fold(text[at + i]) != Fold(what[i])) {
            return false;
        }
        i += length;
    }
    return true;
}

// First boundary at or after `from` holding `what`, boundaries counted from `start`.
std::size_t WalkFind(std::string_view text, std::string_view what, std::size_t from,
                     bool ignoreCase, std::size_t start = 0) {
    if (what.size() > text.size() || from > text.size()) return kNoMatch;
    for (std::size_t at = start; at <= text.size(); at += at < text.size() ? CharAt(text, at) : 1) {
        if (at < from) continue;
        if (what.empty() || SameAt(text, at, what, ignoreCase)) return at;
    }
    return kNoMatch;
}

std::size_t WalkFindLast(std::string_view text, std::string_view what, bool ignoreCase) {
    if (what.size() > text.size()) return kNoMatch;
    if (what.empty()) return text.size();
    std::size_t last = kNoMatch;
    for (std::size_t at = 0; at < text.size(); at += CharAt(text, at)) {
        if (SameAt(text, at, what, ignoreCase)) last = at;
    }
    return last;
}

std::string WalkReplace(std::string_view text, std::string_view from, std::string_view to,
                        bool ignoreCase) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (;;) {
        // The text after a replaced occurrence is read afresh from there.
        const std::size_t at = WalkFind(text, from, copied, ignoreCase, copied);
        if (at == kNoMatch) break;
        out.append(text.substr(copied, at - copied)).append(to);
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

std::string WalkTrim(std::string_view text) {
    auto blank = [&](std::size_t at, std::size_t length) {
        return length == 1 ? text[at] == ' ' : text.compare(at, 2, "\xA1\xA1") == 0;
    };
    std::size_t begin = kNoMatch;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size(); at += CharAt(text, at)) {
        if (blank(at, CharAt(text, at))) continue;
        if (begin == kNoMatch) begin = at;
        end = at + CharAt(text, at);
    }
    return begin == kNoMatch ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string WalkCase(std::string_view text, bool lower) {
    std::string out(text);
    for (std::size_t at = 0; at < out.size(); at += CharAt(out, at)) {
        if (CharAt(out, at) == 2) continue;
        const char c = out[at];
        if (lower && c >= 'A' && c <= 'Z') out[at] = static_cast<char>(c + 32);
        if (!lower && c >= 'a' && c <= 'z') out[at] = static_cast<char>(c - 32);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool ignoreCase = input.ConsumeBool();
    const std::size_t from = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string what = input.ConsumeRandomLengthString(32);
    const std::string to = input.ConsumeRandomLengthString(32);
    const std::string text = input.ConsumeRemainingBytesAsString();

    FUZZ_CHECK(FindText(text, what, from, ignoreCase) == WalkFind(text, what, from, ignoreCase));
    FUZZ_CHECK(FindLastText(text, what, ignoreCase) == WalkFindLast(text, what, ignoreCase));
    const long position = InStr(text, what, static_cast<long>(from), ignoreCase);
    const std::size_t expected = WalkFind(text, what, from == 0 ? 0 : from - 1, ignoreCase);
    FUZZ_CHECK(position == (expected == kNoMatch ? -1 : static_cast<long>(expected) + 1));
    FUZZ_CHECK(ContainsText(text, what, ignoreCase) ==
               (WalkFind(text, what, 0, ignoreCase) != kNoMatch));

    const std::string replaced = ReplaceAll(text, what, to, ignoreCase);
    FUZZ_CHECK(replaced == WalkReplace(text, what, to, ignoreCase));
    std::string inPlace = text;
    const bool changed = ReplaceAllInPlace(inPlace, what, to, ignoreCase);
    FUZZ_CHECK(inPlace == replaced);
    FUZZ_CHECK(changed == (!what.empty() && WalkFind(text, what, 0, ignoreCase) != kNoMatch));
    // Whole characters replaced by whole characters leave whole characters.
    if (fuzz::IsWellFormedGbk(text) && fuzz::IsWellFormedGbk(what) && fuzz::IsWellFormedGbk(to)) {
        FUZZ_CHECK(fuzz::IsWellFormedGbk(replaced));
    }

    FUZZ_CHECK(TrimBlanks(text) == WalkTrim(text));
    FUZZ_CHECK(AsciiLower(text) == WalkCase(text, true));
    FUZZ_CHECK(AsciiUpper(text) == WalkCase(text, false));

    // GBK -> UTF-8 always gives UTF-8; what converted without a replacement comes back as it was.
    const std::string utf8 = GbkToUtf8(text);
    FUZZ_CHECK(fuzz::IsWellFormedUtf8(utf8));
    if (fuzz::IsWellFormedGbk(text) && utf8.find("\xEF\xBF\xBD") == std::string::npos) {
        FUZZ_CHECK(Utf8ToGbk(utf8) == text);
    }
    // UTF-8 -> GBK always gives whole GBK characters.
    const std::string gbk = Utf8ToGbk(text);
    FUZZ_CHECK(fuzz::IsWellFormedGbk(gbk));
    if (fuzz::IsWellFormedUtf8(text)) {
        // Each unmappable character became one "?"; without any, the text comes back.
        std::size_t questionsIn = 0;
        std::size_t questionsOut = 0;
        for (char c : text) questionsIn += c == '?';
        for (char c : gbk) questionsOut += c == '?';
        if (questionsIn == questionsOut) FUZZ_CHECK(GbkToUtf8(gbk) == text);
    }
    return 0;
}
