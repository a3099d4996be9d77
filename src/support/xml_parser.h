// Loading of XmlNodeStore: encoding step, CDATA placeholders and the tolerant parse.
// Private to the support library; the tests reach the placeholder choice through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/xml_document.h"

namespace tessaloom {

// Gives one letter "A".."Z" per call.
using LetterSource = std::function<char()>;

// Letters from this thread's random engine, reseeded by the call. The source is valid on the
// calling thread only.
LetterSource ReseededRandomLetters();

// "@" followed by five letters from `nextLetter` that does not occur anywhere in `text`; up to
// 100 attempts. Empty when every attempt occurs in the text.
std::string ChoosePlaceholderPrefix(std::string_view text, const LetterSource& nextLetter);

class XmlParser {
public:
    // The whole of XmlNodeStore::Load, with the letter source given. The store is cleared first
    // and cleared again when the load fails. With `owned` (the bytes themselves), a text
    // without CDATA sections is taken over and parsed where it lies instead of copied.
    static bool Load(XmlNodeStore& store, std::string_view bytes, bool convertAnyEncoding,
                     bool splitOutsideQuotes, const LetterSource& nextLetter,
                     std::string* owned = nullptr);

private:
    // Parses the stored text from documentStart (the sections' bytes lie before it).
    static bool Parse(XmlNodeStore& store, std::size_t documentStart, bool splitOutsideQuotes);
    static void LinkChildren(XmlNodeStore& store);
    // A view of the stored text becomes a span of it; other text is copied into the store.
    static XmlNodeStore::Span SpanOf(XmlNodeStore& store, std::string_view view, bool inStored);
    // The tag's attributes as one run of the attribute table; gives the run's start.
    static std::uint32_t StoreAttributes(
        XmlNodeStore& store,
        const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
        const std::vector<std::string>& unquotedValues, bool inStored);
};

}  // namespace tessaloom
