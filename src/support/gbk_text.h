// GBK text helpers. Text in the core is GBK (code page 936) held as bytes in std::string;
// searches work on characters: a match never starts on the second byte of a two-byte character.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

inline constexpr std::size_t kNoMatch = std::string_view::npos;

// A GBK lead byte (0x81..0xFE) starts a two-byte character.
inline bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// The second byte of a two-byte character: 0x40..0xFE without 0x7F. A lead byte followed by
// anything else stands alone (broken text), so the byte after it is read as a character.
inline bool IsGbkTrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Byte offset of the first match at or after byte offset `from` that starts on a character
// boundary; kNoMatch when there is none. An empty `what` matches at `from` (when in range).
// ignoreCase folds ASCII letters only.
std::size_t FindText(std::string_view text, std::string_view what, std::size_t from = 0,
                     bool ignoreCase = false);

// Byte offset of the last match that starts on a character boundary; kNoMatch when none.
std::size_t FindLastText(std::string_view text, std::string_view what, bool ignoreCase = false);

// The rules' form: positions from 1, -1 for none. A startPosition below 1 counts as 1.
long InStr(std::string_view text, std::string_view what, long startPosition = 1,
           bool ignoreCase = false);

inline bool ContainsText(std::string_view text, std::string_view what, bool ignoreCase = false) {
    return FindText(text, what, 0, ignoreCase) != kNoMatch;
}

// Replaces every occurrence, scanning left to right on character boundaries; the scan goes on
// after each replaced occurrence. An empty `from` leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool ignoreCase = false);
// The same on the text in place; the text is rebuilt only when something matched (true).
bool ReplaceAllInPlace(std::string& text, std::string_view from, std::string_view to,
                       bool ignoreCase = false);

// Removes the ASCII blank and the full-width blank (A1 A1) at both ends, nothing else.
std::string TrimBlanks(std::string_view text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Text taken from an answer, made safe to write: NUL bytes are removed and every byte that
// does not belong to a GBK character (a stray lead byte, 0x80, 0xFF, a pair that GBK leaves
// unmapped) becomes "?", one "?" per broken pair. Valid GBK comes back unchanged.
std::string SafeGbkText(std::string_view text);

// The longest start of `text`, at most `limit` bytes, that does not cut a character in two.
std::string_view CutOnCharacter(std::string_view text, std::size_t limit);

// Conversions for the edges (screen, terminal, UTF-8 documents). An invalid or unmappable
// sequence becomes "?" (to GBK) or U+FFFD (to UTF-8) and conversion goes on after it.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

}  // namespace tessaloom

namespace tessaloom {
// GBK text from a UTF-8 literal of the source: static const std::string kTitle = Gbk("标题");
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }
}  // namespace tessaloom
