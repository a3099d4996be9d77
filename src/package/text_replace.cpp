#include "package/text_replace.h"

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

}  // namespace

std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to,
                         bool ignoreCase) {
    if (from.empty()) return std::string(text);
    const auto [anchorStart, anchorLength] = ExactAnchor(from, ignoreCase);
    if (anchorLength == 0) return ReplaceAll(text, from, to, ignoreCase);
    const std::string_view anchor = from.substr(anchorStart, anchorLength);

    std::string out;
    std::size_t copied = 0;    // text before this is in `out`
    std::size_t boundary = 0;  // a character boundary at or before the next candidate
    std::size_t search = anchorStart;
    for (;;) {
        const std::size_t found = text.find(anchor, search);
        if (found == std::string_view::npos) break;
        const std::size_t at = found - anchorStart;
        search = found + 1;
        if (at < boundary) continue;  // inside the last match
        while (boundary < at) boundary += CharLength(text, boundary);
        if (boundary != at || !MatchesAt(text, at, from, ignoreCase)) continue;
        if (out.empty()) out.reserve(text.size() + 64);
        out.append(text.substr(copied, at - copied));
        out.append(to);
        copied = boundary = at + from.size();
        search = copied + anchorStart;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

}  // namespace tessaloom
