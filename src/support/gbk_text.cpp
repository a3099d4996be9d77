#include "support/gbk_text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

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
    return (IsGbkLeadByte(text[at]) && at + 1 < text.size() && IsGbkTrailByte(text[at + 1])) ? 2
                                                                                             : 1;
}

// GBK as the C library converts it on Linux, from one table on every system, so that a
// package is the same bytes wherever it is written.
constexpr std::uint16_t kGbkToCode[] = {
#include "support/gbk_table.inc"
};
constexpr unsigned kTrailCount = 0xFE - 0x40 + 1;
static_assert(sizeof kGbkToCode / sizeof kGbkToCode[0] == (0xFE - 0x81 + 1) * kTrailCount);
// Besides the table: the euro sign is the single byte 0x80, and the language tags are dropped.
constexpr char32_t kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 0x80;
bool IsLanguageTag(char32_t code) { return code >= 0xE0000 && code <= 0xE007F; }

// The code point of the two-byte character at `at`, 0 when GBK maps none.
char32_t PairCode(unsigned char lead, unsigned char trail) {
    if (!IsGbkLeadByte(lead) || trail < 0x40 || trail > 0xFE) return 0;
    return kGbkToCode[(lead - 0x81) * kTrailCount + (trail - 0x40)];
}

// Code point to GBK code (lead byte high), 0 for none; made once from the table.
const std::uint16_t* CodeToGbk() {
    static const std::unique_ptr<std::uint16_t[]> table = [] {
        auto codes = std::make_unique<std::uint16_t[]>(0x10000);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char32_t code = PairCode(lead, trail);
                if (code != 0 && codes[code] == 0) {
                    codes[code] = static_cast<std::uint16_t>(lead << 8 | trail);
                }
            }
        }
        return codes;
    }();
    return table.get();
}

// A UTF-8 sequence that could not be converted: a well-formed but unmappable character is
// skipped whole (one "?" per character); anything else one byte at a time.
std::size_t BadUtf8Length(const char* at, std::size_t left) {
    const unsigned char lead = at[0];
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 1;
    if (length > left) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// A GBK pair that could not be converted (an unmapped user-defined area): skipped whole when
// its second byte is not ASCII; a second byte that is an ASCII character is kept and converted.
std::size_t BadGbkLength(const char* at, std::size_t left) {
    const unsigned char lead = at[0];
    if (!IsGbkLeadByte(lead) || left < 2) return 1;
    const unsigned char trail = at[1];
    return (trail >= 0x80 && trail <= 0xFE) ? 2 : 1;
}

// The well-formed UTF-8 character at the start of `in` (no overlong form, no surrogate, at
// most U+10FFFF) and its length; length 0 when there is none.
std::size_t DecodeUtf8(std::string_view in, char32_t& code) {
    const unsigned char lead = in[0];
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (length > in.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = in[i];
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The code point of the GBK character at the start of `in` and its length; 0 when none.
std::size_t DecodeGbk(std::string_view in, char32_t& code) {
    const unsigned char lead = in[0];
    // The second byte of a pair that did not convert, read again as a character of its own.
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead == kEuroByte) {
        code = kEuro;
        return 1;
    }
    if (in.size() < 2) return 0;
    code = PairCode(lead, static_cast<unsigned char>(in[1]));
    return code == 0 ? 0 : 2;
}

// A run of non-ASCII UTF-8 to GBK, each bad sequence replaced by "?".
void RunToGbk(std::string_view run, std::string& out) {
    const std::uint16_t* codes = CodeToGbk();
    while (!run.empty()) {
        char32_t code = 0;
        std::size_t length = DecodeUtf8(run, code);
        if (length > 0 && code == kEuro) {
            out.push_back(static_cast<char>(kEuroByte));
        } else if (length > 0 && code <= 0xFFFF && codes[code] != 0) {
            out.push_back(static_cast<char>(codes[code] >> 8));
            out.push_back(static_cast<char>(codes[code] & 0xFF));
        } else if (length == 0 || !IsLanguageTag(code)) {
            out.push_back('?');
            length = std::min(BadUtf8Length(run.data(), run.size()), run.size());
        }
        run.remove_prefix(length);
    }
}

// A run of GBK to UTF-8, each bad sequence replaced by U+FFFD.
void RunToUtf8(std::string_view run, std::string& out) {
    while (!run.empty()) {
        char32_t code = 0;
        std::size_t length = DecodeGbk(run, code);
        if (length > 0) {
            AppendUtf8(code, out);
        } else {
            out.append("\xEF\xBF\xBD");
            length = std::min(BadGbkLength(run.data(), run.size()), run.size());
        }
        run.remove_prefix(length);
    }
}

// How many bytes at the start of a run of GBK convert.
std::size_t ConvertiblePrefix(std::string_view run) {
    std::size_t at = 0;
    char32_t code = 0;
    while (at < run.size()) {
        const std::size_t length = DecodeGbk(run.substr(at), code);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// ASCII bytes are the same characters in GBK and in UTF-8 and are copied as they are; only the
// runs between them are converted. A run of GBK keeps a second byte that falls in the ASCII
// range with its lead byte.
std::string Convert(std::string_view input, bool fromGbk) {
    std::string out;
    out.reserve(input.size() * 3 / 2 + 16);
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t end = at;
        while (end < input.size() && static_cast<unsigned char>(input[end]) < 0x80) ++end;
        out.append(input.substr(at, end - at));
        at = end;
        while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x80) {
            end += fromGbk ? CharLength(input, end) : 1;
        }
        if (end > at) {
            const std::string_view run = input.substr(at, end - at);
            if (fromGbk) {
                RunToUtf8(run, out);
            } else {
                RunToGbk(run, out);
            }
        }
        at = end;
    }
    return out;
}

}  // namespace

namespace {

// Finds `what` at character boundaries, left to right, without a comparison at every
// character: candidates come from a plain byte search for the longest part of `what` that case
// folding cannot change, and only a candidate's boundary is checked. A byte that can be neither
// a lead nor a second byte stands alone, so the walk to a candidate starts after the nearest one.
class BoundarySearch {
public:
    BoundarySearch(std::string_view text, std::string_view what, bool ignoreCase)
        : text_(text), what_(what), ignoreCase_(ignoreCase) {
        if (!ignoreCase) {
            anchorLength_ = what.size();
            return;
        }
        for (std::size_t i = 0; i < what.size();) {
            if (IsAsciiLetter(what[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < what.size() && !IsAsciiLetter(what[j])) ++j;
            if (j - i > anchorLength_) {
                anchorStart_ = i;
                anchorLength_ = j - i;
            }
            i = j;
        }
        if (anchorLength_ == 0 && !what.empty()) {
            // Letters only: candidates are the places of its rarest letter, in either case.
            constexpr std::string_view kByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
            std::size_t rarest = 0;
            for (std::size_t i = 0; i < what.size(); ++i) {
                if (kByFrequency.find(FoldAscii(what[i])) >
                    kByFrequency.find(FoldAscii(what[rarest]))) {
                    rarest = i;
                }
            }
            anchorStart_ = rarest;
        }
    }

    // Positions before `boundary` are settled; `boundary` itself starts a character.
    void SetBoundary(std::size_t boundary) { boundary_ = boundary; }

    // The first match that starts at or after `from`; kNoMatch when there is none.
    std::size_t Next(std::size_t from) {
        if (what_.empty() || what_.size() > text_.size()) return kNoMatch;
        for (std::size_t search = from + anchorStart_;;) {
            const std::size_t found = Candidate(search);
            if (found == kNoMatch) return kNoMatch;
            const std::size_t at = found - anchorStart_;
            if (at + what_.size() > text_.size()) return kNoMatch;
            search = found + 1;
            if (at < boundary_) continue;
            // The bytes first (no boundary needed for them): most candidates fail there, and
            // the walk to the boundary is made only for a match.
            if (!MatchesAt(text_, at, what_, ignoreCase_)) continue;
            std::size_t resync = at;
            while (resync > boundary_ && !StandsAlone(text_[resync - 1])) --resync;
            boundary_ = resync;
            while (boundary_ < at) boundary_ += CharLength(text_, boundary_);
            if (boundary_ == at) return at;
        }
    }

private:
    static bool IsAsciiLetter(unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    static bool StandsAlone(unsigned char c) { return c < 0x40 || c == 0x7F || c == 0xFF; }

    std::size_t Candidate(std::size_t search) {
        if (search >= text_.size()) return kNoMatch;
        if (anchorLength_ > 0) return text_.find(what_.substr(anchorStart_, anchorLength_), search);
        // Letters only: the anchor letter in either case, each case's next place kept until the
        // search passes it.
        const auto lower = static_cast<char>(FoldAscii(what_[anchorStart_]));
        const auto upper = static_cast<char>(lower - ('a' - 'A'));
        if (!lettersFound_ || nextLower_ < search) nextLower_ = text_.find(lower, search);
        if (!lettersFound_ || nextUpper_ < search) nextUpper_ = text_.find(upper, search);
        lettersFound_ = true;
        return std::min(nextLower_, nextUpper_);
    }

    std::string_view text_;
    std::string_view what_;
    bool ignoreCase_;
    std::size_t anchorStart_ = 0;
    std::size_t anchorLength_ = 0;
    std::size_t boundary_ = 0;
    bool lettersFound_ = false;
    std::size_t nextLower_ = 0;
    std::size_t nextUpper_ = 0;
};

// The replaced text in `out`; false, with `out` untouched, when nothing matched.
bool Replaced(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase,
              std::string& out) {
    BoundarySearch search(text, from, ignoreCase);
    std::string result;
    std::size_t copied = 0;
    bool matched = false;
    for (std::size_t at = search.Next(0); at != kNoMatch; at = search.Next(copied)) {
        if (!matched) result.reserve(text.size() + 64);
        matched = true;
        result.append(text.substr(copied, at - copied));
        result.append(to);
        // The scan goes on right after the replaced occurrence.
        copied = at + from.size();
        search.SetBoundary(copied);
    }
    if (!matched) return false;
    result.append(text.substr(copied));
    out = std::move(result);
    return true;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view what, std::size_t from,
                     bool ignoreCase) {
    if (what.size() > text.size() || from > text.size()) return kNoMatch;
    if (what.empty()) {
        std::size_t at = 0;
        while (at < from) at += CharLength(text, at);
        return at;
    }
    return BoundarySearch(text, what, ignoreCase).Next(from);
}

std::size_t FindLastText(std::string_view text, std::string_view what, bool ignoreCase) {
    if (what.size() > text.size()) return kNoMatch;
    if (what.empty()) return text.size();
    BoundarySearch search(text, what, ignoreCase);
    std::size_t found = kNoMatch;
    for (std::size_t at = search.Next(0); at != kNoMatch;) {
        found = at;
        const std::size_t next = at + CharLength(text, at);
        search.SetBoundary(next);
        at = search.Next(next);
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
    std::string out;
    if (!Replaced(text, from, to, ignoreCase, out)) return std::string(text);
    return out;
}

bool ReplaceAllInPlace(std::string& text, std::string_view from, std::string_view to,
                       bool ignoreCase) {
    std::string out;
    if (!Replaced(text, from, to, ignoreCase, out)) return false;
    text = std::move(out);
    return true;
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

std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, false); }

std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, true); }

std::string SafeGbkText(std::string_view text) {
    const bool clean = std::all_of(text.begin(), text.end(), [](char c) {
        return c != '\0' && static_cast<unsigned char>(c) < 0x80;
    });
    if (clean) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) {
            if (text[end] != '\0') out.push_back(text[end]);
            ++end;
        }
        at = end;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
            end += CharLength(text, end);
        }
        std::string_view run = text.substr(at, end - at);
        while (!run.empty()) {
            // A lone 0x80 (the euro sign of code page 936) is no GBK character: strict
            // decoders refuse it, so it goes like any other stray byte.
            std::size_t limit = 0;
            while (limit < run.size() && static_cast<unsigned char>(run[limit]) != 0x80) {
                limit += CharLength(run, limit);
            }
            const std::size_t good = ConvertiblePrefix(run.substr(0, limit));
            out.append(run.substr(0, good));
            run.remove_prefix(good);
            if (run.empty()) break;
            // A bad pair goes whole; a lead byte before an ASCII byte goes alone, and the ASCII
            // byte is read again as a character of its own.
            out.push_back('?');
            const std::size_t bad = good == limit ? 1 : BadGbkLength(run.data(), run.size());
            run.remove_prefix(std::min(bad, run.size()));
        }
        at = end;
    }
    return out;
}

std::string_view CutOnCharacter(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + CharLength(text, at);
        if (next > limit) break;
        at = next;
    }
    return text.substr(0, at);
}

}  // namespace tessaloom
