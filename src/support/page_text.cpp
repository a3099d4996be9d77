#include "support/page_text.h"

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
