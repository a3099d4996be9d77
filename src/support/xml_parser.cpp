#include "support/xml_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/gbk_text.h"

// The delimiters of the parse ("<", ">", "/", "=", the double quote, "?", "!" and the four
// white-space bytes) are all below 0x40 and so can never be the second byte of a GBK
// character: the parse looks at single bytes, which reads valid GBK exactly as a character
// scan would, and lets no stray lead byte (an undeclared UTF-8 or binary body) swallow a "<".
// The searches whose bytes can be second bytes ("encoding", "]]>") go by characters.

namespace tessaloom {
namespace {

constexpr int kPrefixAttempts = 100;
constexpr std::size_t kPrefixLetters = 5;
constexpr std::string_view kCdataStart = "<![CDATA[";
constexpr std::string_view kCdataEnd = "]]>";

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool OnlyWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsWhiteSpace);
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The first "<![CDATA[" from `from`, found by its first "[", a rare byte in answers (the C
// library's vectorised search skips the rest).
std::size_t FindCdataStart(std::string_view text, std::size_t from) {
    constexpr std::string_view kStart = "<![CDATA[";
    constexpr std::size_t kBracket = 2;  // where the first "[" stands in it
    for (std::size_t bracket = from + kBracket; bracket < text.size();) {
        const void* found = std::memchr(text.data() + bracket, '[', text.size() - bracket);
        if (found == nullptr) break;
        bracket = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (text.compare(bracket - kBracket, kStart.size(), kStart) == 0) return bracket - kBracket;
        ++bracket;
    }
    return std::string_view::npos;
}

// The last ">" of a piece, which can be a whole description: by the C library's vectorised
// search unless the piece ends with it.
std::size_t LastClose(std::string_view piece) {
    if (!piece.empty() && piece.back() == '>') return piece.size() - 1;  // a tag without a value
    return platform::FindLastByte(piece, '>');
}

// Character-wise search from `from`, which must be a character boundary.
std::size_t FindFromBoundary(std::string_view text, std::string_view what, std::size_t from) {
    if (what.empty()) return from <= text.size() ? from : kNoMatch;
    for (std::size_t at = from; at + what.size() <= text.size();) {
        if (text.compare(at, what.size(), what) == 0) return at;
        at += (IsGbkLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) ? 2 : 1;
    }
    return kNoMatch;
}

// The declared encoding decides whether the body is UTF-8 to be converted. A body without
// "encoding", or without "?>" after it, declares nothing and is taken as GBK.
bool NeedsConversion(std::string_view bytes, bool convertAnyEncoding) {
    // Without "?>" anywhere there is no declaration to read (the answers have none).
    bool declarationEnd = false;
    for (std::size_t at = bytes.find('?'); at != std::string_view::npos && !declarationEnd;
         at = bytes.find('?', at + 1)) {
        declarationEnd = at + 1 < bytes.size() && bytes[at + 1] == '>';
    }
    if (!declarationEnd) return false;
    constexpr std::string_view kKey = "encoding";
    const std::size_t at = FindText(bytes, kKey, 0, true);
    if (at == kNoMatch) return false;
    const std::size_t end = FindText(bytes, "?>", at + kKey.size());
    if (end == kNoMatch) return false;
    std::string declared(bytes.substr(at + kKey.size(), end - at - kKey.size()));
    declared = ReplaceAll(declared, "=", "");
    declared = ReplaceAll(declared, "\"", "");
    declared = AsciiLower(TrimBlanks(declared));
    if (declared == "gb2312") return false;
    return declared == "utf-8" || convertAnyEncoding;
}

// Calls found(start, contentStart, end) for each terminated CDATA section, in order: start is
// the "<![CDATA[", end the "]]>" that closes it. An opening "<![CDATA[" with no "]]>" after it
// ends the search: the rest of the text stands as it is, and the parse skips it as a "!" piece
// (no later section can be terminated either).
template <typename Found>
void ForEachCdataSection(std::string_view text, Found found) {
    for (std::size_t start = FindCdataStart(text, 0); start != std::string_view::npos;) {
        const std::size_t contentStart = start + kCdataStart.size();
        const std::size_t end = FindFromBoundary(text, kCdataEnd, contentStart);
        if (end == kNoMatch) break;
        found(start, contentStart, end);
        start = FindCdataStart(text, end + kCdataEnd.size());
    }
}

std::string SectionPlaceholder(const std::string& prefix, std::size_t number) {
    return prefix + "," + std::to_string(number) + ".";
}

// One pass of "X=" -> "=" repeated until none is left: every run of X directly before "=" goes.
std::string DropRunsBeforeEquals(std::string_view text, char x) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != x) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = i;
        while (run < text.size() && text[run] == x) ++run;
        if (run == text.size() || text[run] != '=') out.append(text.substr(i, run - i));
        i = run;
    }
    return out;
}

// "=X" -> "=" until none is left: every run of X directly after "=" goes.
std::string DropRunsAfterEquals(std::string_view text, char x) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i++];
        out.push_back(c);
        if (c == '=') {
            while (i < text.size() && text[i] == x) ++i;
        }
    }
    return out;
}

// The white space around "=" is collapsed pattern by pattern in a fixed order; a pattern is
// not looked at again once the next one has been applied. Linear in the tag's length.
std::string CollapseAroundEquals(std::string_view tag) {
    static constexpr char kSpaces[] = {' ', '\t', '\r', '\n'};
    std::string text(tag);
    if (text.find('=') == std::string::npos) return text;
    for (char x : kSpaces) text = DropRunsBeforeEquals(text, x);
    for (char x : kSpaces) text = DropRunsAfterEquals(text, x);
    return text;
}

// The name and attributes of a tag, as views into the tag text given to ParseTag.
struct TagParts {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    // Attribute values whose double quotes stood inside them, with the quotes removed; the
    // views above point into these.
    std::vector<std::string> unquoted;
};

// Fills name and attributes from the (collapsed) tag text (the piece up to its last ">").
bool ParseTag(std::string_view text, TagParts& tag) {
    tag.name = {};
    tag.attributes.clear();
    tag.unquoted.clear();
    std::string_view body = text;
    const bool slashAtEnd = !body.empty() && body.back() == '/';
    if (slashAtEnd) body.remove_suffix(1);
    // Without a blank the whole tag is its name (a "/" token after it is dropped).
    if (body.find(' ') == std::string_view::npos) {
        tag.name = body;
        return true;
    }

    // Tokens are cut at blanks outside double quotes. Only the first token (the name) is kept
    // whatever it is; of the rest, empty, white-space and "/" tokens are dropped, and each kept
    // token after the first kept one is an attribute.
    int keptCount = 0;
    bool first = true;
    auto takeToken = [&](std::string_view token) -> bool {
        if (first) {
            tag.name = token;
            first = false;
        }
        if (OnlyWhiteSpace(token) || token == "/") return true;
        if (++keptCount < 2) return true;
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) return false;
        std::string_view value = token.substr(equals + 1);
        // Every double quote goes: "v" is the view inside the quotes; quotes elsewhere need a
        // copy without them.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            const std::string_view inner = value.substr(1, value.size() - 2);
            if (inner.find('"') == std::string_view::npos) value = inner;
        }
        if (value.find('"') != std::string_view::npos) {
            std::string copy;
            for (char c : value) {
                if (c != '"') copy.push_back(c);
            }
            tag.unquoted.push_back(std::move(copy));
            value = {};  // filled in below, once the copies no longer move
            tag.attributes.emplace_back(token.substr(0, equals), std::string_view("\"", 1));
            return true;
        }
        tag.attributes.emplace_back(token.substr(0, equals), value);
        return true;
    };
    bool inQuotes = false;
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '"') {
            inQuotes = !inQuotes;
        } else if (body[i] == ' ' && !inQuotes) {
            if (!takeToken(body.substr(tokenStart, i - tokenStart))) return false;
            tokenStart = i + 1;
        }
    }
    if (!takeToken(body.substr(tokenStart))) return false;
    if (slashAtEnd && !takeToken("/")) return false;
    // The unquoted copies, in order, for the attributes marked with a lone quote (no value
    // can be a lone quote otherwise: every quote was removed from it).
    std::size_t next = 0;
    for (auto& attribute : tag.attributes) {
        if (attribute.second.size() == 1 && attribute.second.front() == '"') {
            attribute.second = tag.unquoted[next++];
        }
    }
    return true;
}

// The CDATA section that a value holding the placeholder becomes (anything else around it
// is dropped): its number from 1, or 0 when the value stays as it is (no placeholder, or an
// unknown number).
std::size_t SectionOfValue(std::string_view value, const std::string& prefix,
                           std::size_t sectionCount) {
    if (prefix.empty() || sectionCount == 0) return 0;
    const std::size_t at = value.find(prefix);
    if (at == std::string_view::npos) return 0;
    const std::size_t digits = at + prefix.size() + 1;
    if (digits > value.size()) return 0;
    const std::size_t dot = value.find('.', digits);
    if (dot == std::string_view::npos || dot == digits) return 0;
    std::size_t number = 0;
    for (std::size_t i = digits; i < dot; ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<std::size_t>(c - '0');
        if (number > sectionCount) return 0;
    }
    return number;
}

// A CDATA section inside a tag (or an end tag) is not a value: its placeholder, whose letters
// are random, would otherwise end up in a name or an attribute value and make the same text
// read differently from load to load. The section's own text is put back instead.
// Writes the tag with its sections put back into `out`; false, and `out` untouched, when the
// tag holds no placeholder of a known section.
template <typename SectionText>
bool RestoreSections(std::string_view tag, const std::string& prefix, std::size_t sectionCount,
                     const SectionText& sectionText, std::string& out) {
    std::size_t copied = 0;
    bool restored = false;
    for (std::size_t at = prefix.empty() ? std::string_view::npos : tag.find(prefix);
         at != std::string_view::npos; at = tag.find(prefix, at + 1)) {
        const std::size_t digits = at + prefix.size() + 1;
        if (digits > tag.size()) continue;
        const std::size_t dot = tag.find('.', digits);
        if (tag[digits - 1] != ',' || dot == std::string_view::npos || dot == digits) continue;
        std::size_t number = 0;
        for (std::size_t i = digits; i < dot && number <= sectionCount; ++i) {
            const char c = tag[i];
            number = (c >= '0' && c <= '9') ? number * 10 + static_cast<std::size_t>(c - '0')
                                            : sectionCount + 1;
        }
        if (number < 1 || number > sectionCount) continue;
        if (!restored) out.clear();
        restored = true;
        out.append(tag.substr(copied, at - copied));
        out.append(kCdataStart).append(sectionText(number)).append(kCdataEnd);
        copied = dot + 1;
        at = dot;
    }
    if (restored) out.append(tag.substr(copied));
    return restored;
}

// The bytes an end tag's name is read without: white space, "/" and ">".
constexpr std::array<bool, 256> kEndTagNoise = [] {
    std::array<bool, 256> noise{};
    for (const char c : {' ', '\t', '\r', '\n', '/', '>'}) {
        noise[static_cast<unsigned char>(c)] = true;
    }
    return noise;
}();

// The end tag's name is the piece without white space, "/" and ">": compared with `name`
// without building it.
bool EndTagNames(std::string_view piece, std::string_view name) {
    // Mostly "/" + name + ">" with a name of no byte below "?" (every dropped byte is): then
    // the piece names it.
    if (piece.size() == name.size() + 2 && piece.front() == '/' && piece.back() == '>' &&
        std::memcmp(piece.data() + 1, name.data(), name.size()) == 0) {
        unsigned char lowest = 0xFF;
        for (const char c : name) lowest = std::min(lowest, static_cast<unsigned char>(c));
        if (lowest > '>') return true;
    }
    std::size_t at = 0;
    for (char c : piece) {
        if (kEndTagNoise[static_cast<unsigned char>(c)]) continue;
        if (at == name.size() || name[at] != c) return false;
        ++at;
    }
    return at == name.size();
}

// Bounds of what a parse can make, from one quick pass over the pieces: elements completed
// (end tags and empty-element tags) and the deepest nesting of start tags. Exact for a text
// that loads; the parse ends early on any other.
struct ParseBounds {
    std::size_t elements = 0;
    std::size_t depth = 0;
};

}  // namespace

LetterSource ReseededRandomLetters() {
    // Workers load their documents at the same time: the engine is one per thread, reseeded at
    // every load.
    thread_local std::random_device device;
    thread_local std::mt19937 engine;
    engine.seed(device());
    return [] {
        std::uniform_int_distribution<int> letter(0, 25);
        return static_cast<char>('A' + letter(engine));
    };
}

std::string ChoosePlaceholderPrefix(std::string_view text, const LetterSource& nextLetter) {
    // Every "@" + five capitals of the text, as numbers, so that each attempt costs no scan.
    std::vector<std::uint32_t> taken;
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        if (at + kPrefixLetters >= text.size()) break;
        std::uint32_t code = 0;
        bool letters = true;
        for (std::size_t i = 1; i <= kPrefixLetters && letters; ++i) {
            letters = IsCapital(text[at + i]);
            code = code * 26 + static_cast<std::uint32_t>(text[at + i] - 'A');
        }
        if (letters) taken.push_back(code);
    }
    std::sort(taken.begin(), taken.end());
    for (int attempt = 0; attempt < kPrefixAttempts; ++attempt) {
        std::string prefix = "@";
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < kPrefixLetters; ++i) {
            const char c = nextLetter();
            prefix.push_back(c);
            code = code * 26 + static_cast<std::uint32_t>(c - 'A');
        }
        if (!std::binary_search(taken.begin(), taken.end(), code)) return prefix;
    }
    return {};
}

bool XmlParser::Load(XmlNodeStore& store, std::string_view bytes, bool convertAnyEncoding,
                     bool splitOutsideQuotes, const LetterSource& nextLetter, std::string* owned) {
    store.Clear();
    if (bytes.size() > XmlNodeStore::kMaxDocumentBytes) return false;
    std::string converted;
    if (NeedsConversion(bytes, convertAnyEncoding)) {
        converted = Utf8ToGbk(bytes);
        if (owned != nullptr) *owned = {};  // the converted text replaces it
        owned = &converted;
        bytes = converted;
        if (bytes.size() > XmlNodeStore::kMaxDocumentBytes) return false;
    }
    // All 100 prefixes occurring in the text is only possible in a crafted body; the load then
    // fails cleanly rather than parse with a prefix that could be confused with the text.
    store.placeholderPrefix_ = ChoosePlaceholderPrefix(bytes, nextLetter);
    if (store.placeholderPrefix_.empty()) return false;
    const std::string& prefix = store.placeholderPrefix_;

    // The stored text is the sections' bytes followed by the document with each section
    // replaced by prefix "," N "."; its size is known before anything is copied.
    std::size_t sectionBytes = 0;
    std::size_t documentBytes = bytes.size();
    std::size_t sectionCount = 0;
    ForEachCdataSection(bytes, [&](std::size_t start, std::size_t contentStart, std::size_t end) {
        ++sectionCount;
        sectionBytes += end - contentStart;
        documentBytes -= end + kCdataEnd.size() - start;
        documentBytes += SectionPlaceholder(prefix, sectionCount).size();
    });
    if (sectionBytes + documentBytes > XmlNodeStore::kMaxDocumentBytes) return false;
    if (sectionCount == 0 && owned != nullptr) {
        // Nothing to put in front of the document: the text is taken over as it is.
        store.text_ = std::move(*owned);
        if (!Parse(store, 0, splitOutsideQuotes)) {
            store.Clear();
            return false;
        }
        return true;
    }
    store.text_.reserve(sectionBytes + documentBytes);
    store.cdataSections_.reserve(sectionCount);
    std::size_t copied = 0;
    if (sectionCount > 0) {
        ForEachCdataSection(bytes, [&](std::size_t, std::size_t contentStart, std::size_t end) {
            store.cdataSections_.push_back({static_cast<std::uint32_t>(store.text_.size()),
                                            static_cast<std::uint32_t>(end - contentStart)});
            store.text_.append(bytes.substr(contentStart, end - contentStart));
        });
    }
    const std::size_t documentStart = store.text_.size();
    if (sectionCount > 0) {
        std::size_t number = 0;
        ForEachCdataSection(bytes, [&](std::size_t start, std::size_t, std::size_t end) {
            store.text_.append(bytes.substr(copied, start - copied));
            store.text_.append(SectionPlaceholder(prefix, ++number));
            copied = end + kCdataEnd.size();
        });
    }
    store.text_.append(bytes.substr(copied));
    converted = {};
    if (!Parse(store, documentStart, splitOutsideQuotes)) {
        store.Clear();
        return false;
    }
    return true;
}

namespace {

// The pieces of the text: what follows each "<" (and what precedes the first), split at every
// "<" or, with splitOutsideQuotes, at every "<" outside double quotes.
class PieceSplitter {
public:
    PieceSplitter(std::string_view text, bool splitOutsideQuotes)
        : text_(text), splitOutsideQuotes_(splitOutsideQuotes) {}

    // The next piece and its offset in the text; false after the last.
    bool Next(std::string_view& piece, std::size_t& offset) {
        if (done_) return false;
        const std::size_t less = NextLess(start_);
        const std::size_t end = less == std::string_view::npos ? text_.size() : less;
        piece = text_.substr(start_, end - start_);
        offset = start_;
        if (less == std::string_view::npos) {
            done_ = true;
        } else {
            start_ = less + 1;
        }
        return true;
    }

private:
    std::size_t NextLess(std::size_t from) {
        if (!splitOutsideQuotes_) return text_.find('<', from);
        for (std::size_t i = from; i < text_.size(); ++i) {
            if (text_[i] == '"') {
                inQuotes_ = !inQuotes_;
            } else if (text_[i] == '<' && !inQuotes_) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    std::string_view text_;
    bool splitOutsideQuotes_;
    bool inQuotes_ = false;
    bool done_ = false;
    std::size_t start_ = 0;
};

bool SkippedPiece(std::string_view piece) {
    return OnlyWhiteSpace(piece) || piece.front() == '?' || piece.front() == '!';
}

ParseBounds CountBounds(std::string_view text, bool splitOutsideQuotes) {
    ParseBounds bounds;
    std::size_t depth = 0;
    PieceSplitter pieces(text, splitOutsideQuotes);
    std::string_view piece;
    std::size_t offset = 0;
    while (pieces.Next(piece, offset)) {
        if (SkippedPiece(piece)) continue;
        const std::size_t close = LastClose(piece);
        if (close == std::string_view::npos) break;
        if (piece.front() == '/') {
            ++bounds.elements;
            if (depth > 0) --depth;
        } else if (close > 0 && piece[close - 1] == '/') {
            ++bounds.elements;
        } else {
            bounds.depth = std::max(bounds.depth, ++depth);
        }
    }
    return bounds;
}

}  // namespace

XmlNodeStore::Span XmlParser::SpanOf(XmlNodeStore& store, std::string_view view, bool inStored) {
    if (view.empty()) return {};
    if (!inStored) return store.Make(view);
    return {static_cast<std::uint32_t>(view.data() - store.text_.data()),
            static_cast<std::uint32_t>(view.size())};
}

std::uint32_t XmlParser::StoreAttributes(
    XmlNodeStore& store,
    const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
    const std::vector<std::string>& unquotedValues, bool inStored) {
    if (store.attributes_.empty()) store.attributes_.push_back({});  // 0: none
    const auto first = static_cast<std::uint32_t>(store.attributes_.size());
    store.attributes_.push_back({static_cast<std::uint32_t>(attributes.size()), 0});
    std::size_t unquoted = 0;
    for (const auto& [name, value] : attributes) {
        store.attributes_.push_back(SpanOf(store, name, inStored));
        // A value copied without its inner quotes lies outside the stored text.
        const bool copied =
            unquoted < unquotedValues.size() && value.data() == unquotedValues[unquoted].data();
        if (copied) ++unquoted;
        store.attributes_.push_back(SpanOf(store, value, inStored && !copied));
    }
    return first;
}

bool XmlParser::Parse(XmlNodeStore& store, std::size_t documentStart, bool splitOutsideQuotes) {
    using Record = XmlNodeStore::Record;
    const std::string_view stored = store.text_;
    const std::string_view text = stored.substr(documentStart);
    const std::string& prefix = store.placeholderPrefix_;
    const std::size_t sectionCount = store.cdataSections_.size();
    auto sectionText = [&store](std::size_t number) {
        return store.View(store.cdataSections_[number - 1]);
    };

    const ParseBounds bounds = CountBounds(text, splitOutsideQuotes);
    store.nodes_.reserve(bounds.elements);
    // An open element: its record so far; firstChild holds the identifier of the first element
    // completed after its start tag (its first descendant) until the links are made.
    std::vector<Record> open;
    open.reserve(bounds.depth + 1);
    open.emplace_back();  // the sentinel that no end tag matches
    std::uint32_t counter = 0;

    auto spanOf = [&store](std::string_view view, bool inStored) {
        return SpanOf(store, view, inStored);
    };
    TagParts tag;
    std::string restored;
    auto fillTag = [&](std::string_view tagText, Record& record) -> bool {
        bool inStored = true;
        if (sectionCount > 0 &&
            RestoreSections(tagText, prefix, sectionCount, sectionText, restored)) {
            tagText = restored;
            inStored = false;
        }
        std::string collapsed;
        if (tagText.find('=') != std::string_view::npos) {
            collapsed = CollapseAroundEquals(tagText);
            if (collapsed != tagText) {
                tagText = collapsed;
                inStored = false;
            }
        }
        if (!ParseTag(tagText, tag)) return false;
        record.name = spanOf(tag.name, inStored);
        if (!tag.attributes.empty()) {
            record.attributes = StoreAttributes(store, tag.attributes, tag.unquoted, inStored);
        }
        return true;
    };
    auto complete = [&](Record record) {
        store.nodes_.push_back(record);
        ++counter;
    };

    PieceSplitter pieces(text, splitOutsideQuotes);
    std::string_view piece;
    std::size_t offset = 0;
    while (pieces.Next(piece, offset)) {
        if (SkippedPiece(piece)) continue;
        const std::size_t close = LastClose(piece);
        if (close == std::string_view::npos) return false;
        const bool slashBeforeClose = close > 0 && piece[close - 1] == '/';
        if (piece.front() == '/') {
            if (slashBeforeClose) return false;
            if (open.size() < 2) return false;
            const std::string_view name = store.View(open.back().name);
            const bool matches = sectionCount > 0 && RestoreSections(piece, prefix, sectionCount,
                                                                     sectionText, restored)
                                     ? EndTagNames(restored, name)
                                     : EndTagNames(piece, name);
            if (!matches) return false;
            Record element = open.back();
            open.pop_back();
            if (OnlyWhiteSpace(store.View(element.value))) element.value = {};
            complete(element);
        } else if (slashBeforeClose) {
            Record element;
            if (!fillTag(piece.substr(0, close), element)) return false;
            element.firstChild = counter + 1;  // no descendants
            complete(element);
        } else {
            Record element;
            if (!fillTag(piece.substr(0, close), element)) return false;
            const std::string_view value = piece.substr(close + 1);
            const std::size_t section = SectionOfValue(value, prefix, sectionCount);
            element.value = section != 0 ? store.cdataSections_[section - 1] : spanOf(value, true);
            element.firstChild = counter + 1;
            open.push_back(element);
        }
    }
    open = {};
    // Elements still open are dropped; the element completed last is the document element.
    store.root_ = static_cast<int>(counter);
    LinkChildren(store);
    return true;
}

// Completion order puts every subtree in one run of identifiers that ends with its root, whose
// record holds the first identifier of the run: the children of an element are found from its
// last one (the identifier just below it) back to the run's start, each child's own run
// skipped at once. The elements are visited from the last to the first, so an element's run
// start is read (by its parent) before its record is given its children.
void XmlParser::LinkChildren(XmlNodeStore& store) {
    auto& nodes = store.nodes_;
    const std::size_t total = nodes.size();
    auto runStart = [&nodes](std::size_t identifier) -> std::size_t {
        return nodes[identifier - 1].firstChild;
    };
    // The elements that are nobody's child: the document element and, before its run, those
    // whose open parents were dropped.
    std::size_t topLevel = 0;
    for (std::size_t identifier = total; identifier >= 1; identifier = runStart(identifier) - 1) {
        ++topLevel;
    }
    store.children_.assign(total - topLevel, 0);
    std::size_t cursor = total - topLevel;
    for (std::size_t identifier = total; identifier >= 1; --identifier) {
        const std::size_t first = runStart(identifier);
        std::size_t count = 0;
        for (std::size_t child = identifier - 1; child >= first && child >= 1;
             child = runStart(child) - 1) {
            ++count;
        }
        cursor -= count;
        std::size_t slot = cursor + count;
        for (std::size_t child = identifier - 1; child >= first && child >= 1;
             child = runStart(child) - 1) {
            store.children_[--slot] = static_cast<int>(child);
            nodes[child - 1].parent = static_cast<std::int32_t>(identifier);
        }
        nodes[identifier - 1].firstChild = static_cast<std::uint32_t>(cursor);
        nodes[identifier - 1].childCount = static_cast<std::uint32_t>(count);
    }
}

}  // namespace tessaloom
