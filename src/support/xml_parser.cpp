#include "support/xml_parser.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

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

// Replaces each terminated CDATA section by prefix "," N "." and keeps its bytes. An opening
// "<![CDATA[" with no "]]>" after it leaves the rest of the text as it stands: the parse then
// skips it as a "!" piece (no later section can be terminated either).
std::string ReplaceCdataSections(std::string_view text, const std::string& prefix,
                                 std::vector<std::string>& sections) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t start = text.find(kCdataStart); start != std::string_view::npos;) {
        const std::size_t contentStart = start + kCdataStart.size();
        const std::size_t end = FindFromBoundary(text, kCdataEnd, contentStart);
        if (end == kNoMatch) break;
        sections.emplace_back(text.substr(contentStart, end - contentStart));
        out.append(text.substr(copied, start - copied));
        out.append(prefix).append(",").append(std::to_string(sections.size())).append(".");
        copied = end + kCdataEnd.size();
        start = text.find(kCdataStart, copied);
    }
    out.append(text.substr(copied));
    return out;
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

// Fills name and attributes from the tag text (the piece up to its last ">").
bool ParseTag(std::string_view tagText, XmlNode& node) {
    const std::string text = CollapseAroundEquals(tagText);
    std::string_view body = text;
    const bool slashAtEnd = !body.empty() && body.back() == '/';
    if (slashAtEnd) body.remove_suffix(1);

    // Tokens are cut at blanks outside double quotes. Only the first token (the name) is kept
    // whatever it is; of the rest, empty, white-space and "/" tokens are dropped, and each kept
    // token after the first kept one is an attribute.
    int keptCount = 0;
    bool first = true;
    auto takeToken = [&](std::string_view token) -> bool {
        if (first) {
            node.name.assign(token);
            first = false;
        }
        if (OnlyWhiteSpace(token) || token == "/") return true;
        if (++keptCount < 2) return true;
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) return false;
        std::string value;
        value.reserve(token.size() - equals - 1);
        for (char c : token.substr(equals + 1)) {
            if (c != '"') value.push_back(c);
        }
        node.attributes.emplace_back(std::string(token.substr(0, equals)), std::move(value));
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
    return true;
}

// A value holding the placeholder becomes the CDATA section it names; anything else around it
// is dropped. An unknown number leaves the value as it is.
void ResolveValue(std::string& value, const std::string& prefix,
                  const std::vector<std::string>& sections) {
    if (prefix.empty() || sections.empty()) return;
    const std::size_t at = value.find(prefix);
    if (at == std::string::npos) return;
    const std::size_t digits = at + prefix.size() + 1;
    const std::size_t dot = value.find('.', digits);
    if (digits > value.size() || dot == std::string::npos || dot == digits) return;
    std::size_t number = 0;
    for (std::size_t i = digits; i < dot; ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') return;
        number = number * 10 + static_cast<std::size_t>(c - '0');
        if (number > sections.size()) return;
    }
    if (number < 1) return;
    value = sections[number - 1];
}

// A CDATA section inside a tag (or an end tag) is not a value: its placeholder, whose letters
// are random, would otherwise end up in a name or an attribute value and make the same text
// read differently from load to load. The section's own text is put back instead.
std::string RestoreSections(std::string_view tag, const std::string& prefix,
                            const std::vector<std::string>& sections) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = prefix.empty() ? std::string_view::npos : tag.find(prefix);
         at != std::string_view::npos; at = tag.find(prefix, at + 1)) {
        const std::size_t digits = at + prefix.size() + 1;
        const std::size_t dot = tag.find('.', digits);
        if (digits > tag.size() || tag[digits - 1] != ',' || dot == std::string_view::npos ||
            dot == digits) {
            continue;
        }
        std::size_t number = 0;
        for (std::size_t i = digits; i < dot && number <= sections.size(); ++i) {
            const char c = tag[i];
            number = (c >= '0' && c <= '9') ? number * 10 + static_cast<std::size_t>(c - '0')
                                            : sections.size() + 1;
        }
        if (number < 1 || number > sections.size()) continue;
        out.append(tag.substr(copied, at - copied));
        out.append(kCdataStart).append(sections[number - 1]).append(kCdataEnd);
        copied = dot + 1;
        at = dot;
    }
    if (copied == 0) return std::string(tag);
    out.append(tag.substr(copied));
    return out;
}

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
                     bool splitOutsideQuotes, const LetterSource& nextLetter) {
    store.Clear();
    std::string converted;
    if (NeedsConversion(bytes, convertAnyEncoding)) {
        converted = Utf8ToGbk(bytes);
        bytes = converted;
    }
    // All 100 prefixes occurring in the text is only possible in a crafted body; the load then
    // fails cleanly rather than parse with a prefix that could be confused with the text.
    store.placeholderPrefix_ = ChoosePlaceholderPrefix(bytes, nextLetter);
    if (store.placeholderPrefix_.empty()) return false;
    const std::string text =
        ReplaceCdataSections(bytes, store.placeholderPrefix_, store.cdataSections_);
    converted.clear();
    converted.shrink_to_fit();
    if (!Parse(store, text, splitOutsideQuotes)) {
        store.Clear();
        return false;
    }
    return true;
}

bool XmlParser::Parse(XmlNodeStore& store, std::string_view text, bool splitOutsideQuotes) {
    // The open elements; entry 0 is the sentinel that no end tag matches.
    std::vector<XmlNode> open(1);
    int counter = 0;

    auto nextLess = [&, inQuotes = false](std::size_t from) mutable -> std::size_t {
        if (!splitOutsideQuotes) return text.find('<', from);
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] == '"') {
                inQuotes = !inQuotes;
            } else if (text[i] == '<' && !inQuotes) {
                return i;
            }
        }
        return std::string_view::npos;
    };

    std::size_t pieceStart = 0;
    for (;;) {
        const std::size_t less = nextLess(pieceStart);
        const std::size_t pieceEnd = less == std::string_view::npos ? text.size() : less;
        const std::string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);

        if (!OnlyWhiteSpace(piece) && piece.front() != '?' && piece.front() != '!') {
            const std::size_t close = piece.rfind('>');
            if (close == std::string_view::npos) return false;
            const bool slashBeforeClose = close > 0 && piece[close - 1] == '/';
            const std::string tag = RestoreSections(piece.substr(0, close),
                                                    store.placeholderPrefix_, store.cdataSections_);
            if (piece.front() == '/') {
                if (slashBeforeClose) return false;
                std::string name;
                for (char c :
                     RestoreSections(piece, store.placeholderPrefix_, store.cdataSections_)) {
                    if (!IsWhiteSpace(c) && c != '/' && c != '>') name.push_back(c);
                }
                if (open.size() < 2 || open.back().name != name) return false;
                XmlNode element = std::move(open.back());
                open.pop_back();
                element.identifier = ++counter;
                open.back().children.push_back(counter);
                for (int child : element.children) store.nodes_[child - 1].parent = counter;
                if (OnlyWhiteSpace(element.value)) element.value.clear();
                store.nodes_.push_back(std::move(element));
            } else if (slashBeforeClose) {
                XmlNode element;
                if (!ParseTag(tag, element)) return false;
                element.identifier = ++counter;
                open.back().children.push_back(counter);
                store.nodes_.push_back(std::move(element));
            } else {
                XmlNode element;
                if (!ParseTag(tag, element)) return false;
                element.value.assign(piece.substr(close + 1));
                ResolveValue(element.value, store.placeholderPrefix_, store.cdataSections_);
                open.push_back(std::move(element));
            }
        }
        if (less == std::string_view::npos) break;
        pieceStart = less + 1;
    }
    // Elements still open are dropped; the element completed last is the document element.
    store.root_ = counter;
    return true;
}

}  // namespace tessaloom
