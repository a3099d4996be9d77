#include "support/page_text.h"

#include <cstdint>
#include <utility>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Rule texts write a double quote inside a marker as "#引号".
std::string QuoteMarker(std::string_view marker) {
    static const std::string kQuoteWord = "#" + Gbk("引号");
    return ReplaceAll(marker, kQuoteWord, "\"");
}

}  // namespace

std::string TextBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, long startPosition, bool caseSensitive) {
    const std::string start = QuoteMarker(startMarker);
    const std::string end = QuoteMarker(endMarker);
    const bool ignoreCase = !caseSensitive;
    const std::size_t from = startPosition < 1 ? 0 : static_cast<std::size_t>(startPosition - 1);

    const std::size_t startAt = FindText(text, start, from, ignoreCase);
    if (startAt == kNoMatch) return std::string();
    const std::string_view rest = text.substr(startAt + start.size());
    // The end marker is looked for from the same position number, counted in the rest.
    const std::size_t endAt = FindText(rest, end, from, ignoreCase);
    if (endAt == kNoMatch) return std::string();
    return std::string(rest.substr(0, endAt));
}

std::string TextAfterLast(std::string_view text, std::string_view marker) {
    const std::size_t at = FindLastText(text, marker);
    if (at == kNoMatch) return std::string();
    return std::string(text.substr(at + marker.size()));
}

std::string PageText(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    // What the page shows ends up in list files and spreadsheets: no byte that is not GBK.
    return SafeGbkText(text);
}

}  // namespace tessaloom

namespace tessaloom {
namespace {

// The UTF-8 bytes of a code point (none for a surrogate or a value beyond Unicode).
std::string Utf8Of(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) return {};
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The GBK form of a numeric reference's body ("#233", "#xE9"); empty when it names no
// character that GBK holds, or a control character.
std::string NumericReference(std::string_view body) {
    body.remove_prefix(1);
    const bool hex = !body.empty() && (body.front() == 'x' || body.front() == 'X');
    if (hex) body.remove_prefix(1);
    if (body.empty() || body.size() > 7) return {};
    std::uint32_t cp = 0;
    for (char c : body) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return {};
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return {};
    const std::string utf8 = Utf8Of(cp);
    if (utf8.empty()) return {};
    std::string gbk = Utf8ToGbk(utf8);
    // The conversion writes "?" for what GBK cannot hold.
    if (gbk == "?" && cp != '?') return {};
    return gbk;
}

}  // namespace

std::string DecodeHtmlReferences(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = FindText(text, "&", i);
        if (amp == kNoMatch) break;
        out.append(text.substr(i, amp - i));
        const std::size_t semicolon = text.find(';', amp + 1);
        std::string decoded;
        if (semicolon != std::string_view::npos && semicolon - amp <= 10) {
            const std::string_view body = text.substr(amp + 1, semicolon - amp - 1);
            if (!body.empty() && body.front() == '#') {
                decoded = NumericReference(body);
            } else {
                for (const auto& [name, value] : kNamed) {
                    if (body == name) decoded = value;
                }
            }
        }
        if (decoded.empty()) {
            out += '&';
            i = amp + 1;
        } else {
            out += decoded;
            i = semicolon + 1;
        }
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace tessaloom
