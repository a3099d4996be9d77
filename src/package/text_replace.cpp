#include "package/text_replace.h"

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool StandsAlone(unsigned char c) { return c < 0x40 || c == 0x7F || c == 0xFF; }

std::size_t CharLength(std::string_view text, std::size_t at) {
    return (IsGbkLeadByte(text[at]) && at + 1 < text.size() && IsGbkTrailByte(text[at + 1])) ? 2
                                                                                              : 1;
}

// The pattern compared at `at` the way the text search compares: letters folded unless they
// are the second byte of one of the pattern's two-byte characters.
bool MatchesAt(std::string_view text, std::size_t at, std::string_view what, bool ignoreCase) {
    if (at + what.size() > text.size()) return false;
    if (!ignoreCase) return text.compare(at, what.size(), what) == 0;
    for (std::size_t i = 0; i < what.size(); ++i) {
        const unsigned char w = what[i];
        if (IsGbkLeadByte(w) && i + 1 < what.size() && IsGbkTrailByte(what[i + 1])) {
            if (text[at + i] != what[i] || text[at + i + 1] != what[i + 1]) return false;
            ++i;
        } else if (Fold(text[at + i]) != Fold(w)) {
            return false;
        }
    }
    return true;
}

// The longest run of the pattern without ASCII letters: it matches only itself whatever the
// case, so a plain byte search finds the candidates. Empty when every byte is a letter.
std::pair<std::size_t, std::size_t> ExactAnchor(std::string_view what, bool ignoreCase) {
    if (!ignoreCase) return {0, what.size()};
    std::size_t bestStart = 0, bestLength = 0;
    for (std::size_t i = 0; i < what.size();) {
        if (IsLetter(what[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < what.size() && !IsLetter(what[j])) ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    return {bestStart, bestLength};
}

// The replaced text in `out`; false (and `out` untouched) when nothing matched.
bool Replaced(std::string_view text, std::string_view from, std::string_view to,
              bool ignoreCase, std::string& out) {
    if (from.empty()) return false;
    const auto [anchorStart, anchorLength] = ExactAnchor(from, ignoreCase);
    if (anchorLength == 0) {
        std::string replaced = ReplaceAll(text, from, to, ignoreCase);
        if (replaced == text) return false;
        out = std::move(replaced);
        return true;
    }
    const std::string_view anchor = from.substr(anchorStart, anchorLength);

    std::string result;
    std::size_t copied = 0;    // text before this is in `out`
    std::size_t boundary = 0;  // a character boundary at or before the next candidate
    std::size_t search = anchorStart;
    for (;;) {
        const std::size_t found = text.find(anchor, search);
        if (found == std::string_view::npos) break;
        const std::size_t at = found - anchorStart;
        search = found + 1;
        if (at < boundary) continue;  // inside the last match
        // A byte that can be neither a lead nor a second byte stands alone, so the position
        // after it is a boundary: start the walk there instead of at the last boundary.
        std::size_t resync = at;
        while (resync > boundary && !StandsAlone(text[resync - 1])) --resync;
        boundary = resync;
        while (boundary < at) boundary += CharLength(text, boundary);
        if (boundary != at || !MatchesAt(text, at, from, ignoreCase)) continue;
        if (copied == 0) result.reserve(text.size() + 64);
        result.append(text.substr(copied, at - copied));
        result.append(to);
        copied = boundary = at + from.size();
        search = copied + anchorStart;
    }
    if (copied == 0) return false;
    result.append(text.substr(copied));
    out = std::move(result);
    return true;
}

}  // namespace

std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to,
                         bool ignoreCase) {
    std::string out;
    if (!Replaced(text, from, to, ignoreCase, out)) return std::string(text);
    return out;
}

void ReplaceEveryInPlace(std::string& text, std::string_view from, std::string_view to,
                         bool ignoreCase) {
    std::string out;
    if (Replaced(text, from, to, ignoreCase, out)) text = std::move(out);
}

}  // namespace tessaloom
