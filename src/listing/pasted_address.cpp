#include "listing/pasted_address.h"

#include <array>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr std::string_view kFullWidthBlank = "\xA1\xA1";

bool IsAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Drops ASCII blanks, tabs, line breaks and full-width blanks at both ends.
std::string_view TrimPasted(std::string_view text) {
    for (;;) {
        if (!text.empty() && IsAsciiSpace(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
        } else if (text.substr(0, 2) == kFullWidthBlank) {
            text.remove_prefix(2);
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && IsAsciiSpace(static_cast<unsigned char>(text.back()))) {
            text.remove_suffix(1);
        } else if (text.size() >= 2 && text.substr(text.size() - 2) == kFullWidthBlank &&
                   FindLastText(text, kFullWidthBlank) == text.size() - 2) {
            text.remove_suffix(2);
        } else {
            break;
        }
    }
    return text;
}

// Where the web address at `start` ends: at the first blank, tab or line break, and when
// `asciiOnly` also at the first byte of a non-ASCII character or a quote.
std::size_t AddressEnd(std::string_view text, std::size_t start, bool asciiOnly) {
    std::size_t i = start;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsAsciiSpace(c)) break;
        // A lead byte with a following byte is taken as a pair, so a trail byte in the ASCII range
        // never stops the scan; a lead byte that is the last byte is handled as a single byte.
        if (IsGbkLeadByte(c) && i + 1 < text.size()) {
            if (asciiOnly || text.substr(i, 2) == kFullWidthBlank) break;
            i += 2;
            continue;
        }
        // Share text puts Chinese words and quotes right after the address, so in that mode any of
        // these bytes ends it.
        if (asciiOnly && (c >= 0x80 || c == '"' || c == '\'' || c == '<' || c == '>')) break;
        ++i;
    }
    return i;
}

// The scheme at `at` (any letter case): its length with "//", 0 when none.
std::size_t SchemeAt(std::string_view text, std::size_t at) {
    for (std::string_view scheme : {"http://", "https://"}) {
        // Needs at <= text.size(); callers pass 0 or a position returned by FindText.
        if (text.size() - at >= scheme.size() &&
            AsciiLower(text.substr(at, scheme.size())) == scheme)
            return scheme.size();
    }
    return 0;
}

bool IsHostStartByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// With the scheme's letters in lower case.
std::string LowerScheme(std::string_view address) {
    const std::size_t length = SchemeAt(address, 0);
    return AsciiLower(address.substr(0, length)) + std::string(address.substr(length));
}

}  // namespace

std::string PastedAddress(std::string_view text) {
    text = TrimPasted(text);
    if (text.empty()) return {};
    if (SchemeAt(text, 0) > 0) return LowerScheme(text.substr(0, AddressEnd(text, 0, false)));
    // Share text: the first web address in it.
    for (std::size_t at = FindText(text, "http", 0, true); at != kNoMatch;
         at = FindText(text, "http", at + 1, true)) {
        // A match such as "httpx" has no scheme, so the search goes on from the next byte.
        if (SchemeAt(text, at) == 0) continue;
        return LowerScheme(text.substr(at, AddressEnd(text, at, true) - at));
    }
    // A host without its scheme: "item.example/item.htm?id=1", "shop1.example".
    const std::string_view first = text.substr(0, AddressEnd(text, 0, false));
    // Only a single token that starts with a letter or digit qualifies; a 6-to-20-digit item
    // number is left bare.
    if (first.size() == text.size() && IsHostStartByte(static_cast<unsigned char>(text.front())) &&
        !IsItemNumber(text)) {
        const std::string_view host = first.substr(0, first.find_first_of("/?#"));
        if (host.find('.') != std::string_view::npos || host.find(':') != std::string_view::npos)
            return "http://" + std::string(text);
    }
    return std::string(text);
}

std::size_t SchemeLength(std::string_view address) {
    if (address.substr(0, 7) == "http://") return 7;
    if (address.substr(0, 8) == "https://") return 8;
    return 0;
}

std::string SchemeOf(std::string_view address) {
    return SchemeLength(address) == 8 ? "https://" : "http://";
}

std::string HostOf(std::string_view address) {
    address.remove_prefix(SchemeLength(address));
    return TrimBlanks(address.substr(0, address.find_first_of("/?#")));
}

std::string ItemDetailId(std::string_view address) {
    static constexpr std::array<std::string_view, 4> kDetailPaths = {
        "/item.htm", "/detail.htm", "/awp/core/detail.htm", "/detail/detail.html"};
    std::string_view rest = address.substr(SchemeLength(address));
    const std::size_t pathStart = rest.find_first_of("/?#");
    // The first of "/?#" must be "/", so "a.example?id=1" has no path and gives empty.
    if (pathStart == std::string_view::npos || rest[pathStart] != '/') return {};
    rest.remove_prefix(pathStart);
    const std::size_t queryStart = rest.find('?');
    if (queryStart == std::string_view::npos) return {};
    const std::string_view path = rest.substr(0, queryStart);
    bool detailPath = false;
    // Paths compare exactly and case-sensitively; "/Item.htm" does not count.
    for (std::string_view known : kDetailPaths) detailPath = detailPath || path == known;
    if (!detailPath) return {};
    std::string_view query = rest.substr(queryStart + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The first "id=" pair decides alone: "id=12x&id=34" gives empty, and "spm=1&id=123#d"
        // gives "123".
        if (pair.substr(0, 3) == "id=") {
            const std::string_view digits = pair.substr(3);
            bool allDigits = !digits.empty();
            for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
            return allDigits ? std::string(digits) : std::string();
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

bool IsItemNumber(std::string_view text) {
    if (text.size() < 6 || text.size() > 20) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace tessaloom
