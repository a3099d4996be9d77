/*
 * Reads list-file bytes as either UTF-8 or GBK and always returns GBK text. ListTextAsGbk tries
 * the readings in order. First comes a byte-order mark in front of valid UTF-8. Next, plain ASCII
 * or bytes that fail UTF-8 are kept as they are. Last, for bytes that are valid in both encodings,
 * ListRows compares how many four-value lines each reading gives. IsValidUtf8 and IsValidGbk check
 * only the structure of the byte sequences.
 */
#include "listing/list_file_encoding.h"

#include <cstdint>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Lines that split into exactly four values at "||" (searched on GBK characters).
std::size_t ListRows(std::string_view text) {
    std::size_t rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counting stops at four, so a line with five or more separators is no row; "a||||b||c"
        // finds separators at 1, 3 and 6 and counts as a row, just as SplitAll gives it four
        // parts.
        int separators = 0;
        for (std::size_t at = FindText(line, "||"); at != kNoMatch && separators < 4;
             at = FindText(line, "||", at + 2)) {
            ++separators;
        }
        if (separators == 3) ++rows;
    }
    return rows;
}

bool HasNonAscii(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only values
        // past U+10FFFF, so they fail as lead bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end fails: E3 81 as the last two bytes lacks its third byte.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsValidGbk(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (!IsGbkLeadByte(c) || i + 1 >= bytes.size() ||
            !IsGbkTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            return false;
        }
        i += 2;
    }
    return true;
}

std::string ListTextAsGbk(std::string_view bytes) {
    // A GBK file may begin with the mark's three bytes too (a first name starting with
    // "锘"): only a mark before valid UTF-8 says UTF-8.
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark &&
        IsValidUtf8(bytes.substr(kUtf8Mark.size()))) {
        return Utf8ToGbk(bytes.substr(kUtf8Mark.size()));
    }
    // Plain ASCII reads the same either way, and bytes that fail UTF-8 are taken as GBK.
    if (!HasNonAscii(bytes) || !IsValidUtf8(bytes)) return std::string(bytes);
    std::string asUtf8 = Utf8ToGbk(bytes);
    // ListRows decides only when the bytes are valid in both. Read as GBK, a UTF-8 byte that
    // passes as a lead can take a following '|' (0x7C, inside the trail range) as its trail byte,
    // which hides a separator, so the UTF-8 reading then finds more rows.
    if (!IsValidGbk(bytes) || ListRows(asUtf8) > ListRows(bytes)) return asUtf8;
    return std::string(bytes);
}

}  // namespace tessaloom
