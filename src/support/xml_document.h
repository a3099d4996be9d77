// The program's own tolerant XML reader with slash-separated path queries ("a/b", "@2",
// "@#7"). Values are kept raw: no entity is decoded. Elements are numbered in the order in
// which they are completed, so children have smaller identifiers than their parents.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

// A copy of one element's record, as Node() hands it out.
struct XmlNode {
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<int> children;
    int parent = 0;
    int identifier = 0;
};

// The elements of one document, kept compact: names, values and attributes are spans of the
// loaded text (or of the text that loading and editing made), and each element's children one
// run of a shared table. A load needs at most about ten times the document's size, whatever
// its shape, and no recursion.
class XmlNodeStore {
public:
    // Documents above this size are refused (Load gives false): spans are 31-bit offsets.
    static constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;

    bool Load(std::string_view bytes, bool convertAnyEncoding = false,
              bool splitOutsideQuotes = false);
    // The same load, taking the bytes over: a text without CDATA sections (after its
    // conversion, if any) is parsed where it lies, with no copy of it made.
    bool LoadInPlace(std::string&& bytes, bool convertAnyEncoding = false,
                     bool splitOutsideQuotes = false);
    void Clear();
    bool Empty() const { return root_ == 0; }

    // Path lookup: the node identifier selected by `path`, or 0.
    int Find(std::string_view path) const;
    std::optional<XmlNode> Node(int identifier) const;  // none unless live
    bool Live(int identifier) const;
    int Root() const { return root_; }

    // Readers of a live node (identifier as Live() accepts it).
    std::string_view Name(int identifier) const;
    std::string_view Value(int identifier) const;
    std::span<const int> Children(int identifier) const;
    int Parent(int identifier) const;
    std::size_t AttributeCount(int identifier) const;
    std::pair<std::string_view, std::string_view> Attribute(int identifier,
                                                            std::size_t index) const;

    // Editing. Names and values that the writer could not put into a text reading back the
    // same are refused (false, or 0 from AddChild): names that are empty, hold white space,
    // "<", ">", "/", "=" or a double quote, or begin with "@", "?" or "!"; element values
    // holding "]]>", or holding "<" or ">" and ending in a lone GBK lead byte (the section's
    // end would be read as its second byte); attribute values holding a double quote, "<", or
    // white space beside "=".
    // Removed identifiers are reused by later insertions (the last freed first).
    bool CreateRoot(std::string_view name);
    int AddChild(std::string_view path, std::string_view name, std::string_view value);
    bool RemoveElement(std::string_view path);
    bool SetName(std::string_view path, std::string_view name);
    bool SetValue(std::string_view path, std::string_view value);
    bool SetAttribute(std::string_view path, std::string_view name, std::string_view value);
    bool RemoveAttribute(std::string_view path, std::string_view name);
    bool RenameAttribute(std::string_view path, std::string_view name, std::string_view newName);
    std::string PathOf(int identifier) const;  // "@1/@2/..." form
    bool SwapWithSibling(int identifier, int siblingIdentifier);

    // The document text: gb2312 declaration, no white space between elements, attributes
    // unescaped in double quotes, a value holding "<" or ">" wrapped in CDATA (the reader takes
    // the last ">" of a piece as the end of the tag). A value of white space only reads back
    // empty; everything else the editing operations accept reads back as written.
    std::string ToText() const;

private:
    friend class XmlParser;

    // Bytes of text_, or of made_ when the top bit of `at` is set.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    // 32 bytes per element. firstChild indexes children_; attributes indexes attributes_,
    // where a run starts with a count entry ({count, 0}) followed by name and value spans; 0
    // means none. A removed element has parent kRemoved.
    struct Record {
        Span name;
        Span value;
        std::uint32_t attributes = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::int32_t parent = 0;
    };
    static constexpr std::int32_t kRemoved = -1;
    static constexpr std::uint32_t kMadeBit = 0x80000000u;

    std::string_view View(Span span) const {
        if (span.size == 0) return {};
        const std::string& from = (span.at & kMadeBit) != 0 ? made_ : text_;
        return std::string_view(from.data() + (span.at & ~kMadeBit), span.size);
    }
    Span Make(std::string_view text);  // a copy in made_
    std::span<int> MutableChildren(Record& record);
    // Moves the record's children to the end of children_ (unless they are there already), so
    // that one more can be appended.
    void MoveChildrenToEnd(Record& record);
    int NewIdentifier();

    std::string text_;  // the loaded text: CDATA sections' bytes, then the document itself
    std::string made_;  // text made while loading (rare) and by the editing operations
    std::vector<Record> nodes_;
    std::vector<int> children_;
    std::vector<Span> attributes_;
    std::vector<Span> cdataSections_;
    std::vector<int> freeIdentifiers_;
    std::string placeholderPrefix_;
    int root_ = 0;
};

class XmlDocument {
public:
    bool Load(std::string_view bytes, bool convertAnyEncoding = false,
              bool splitOutsideQuotes = false) {
        return store_.Load(bytes, convertAnyEncoding, splitOutsideQuotes);
    }
    bool LoadInPlace(std::string&& bytes, bool convertAnyEncoding = false,
                     bool splitOutsideQuotes = false) {
        return store_.LoadInPlace(std::move(bytes), convertAnyEncoding, splitOutsideQuotes);
    }
    std::string GetText(std::string_view path) const;
    int GetChildCount(std::string_view path, bool* found = nullptr) const;
    bool GetAttribute(std::string_view path, std::string_view name, std::string& value) const;

    // Further operations.
    bool Create(std::string_view rootName);
    void Clear() { store_.Clear(); }
    std::string RootName() const;
    std::vector<std::string> ChildNames(std::string_view path) const;
    std::vector<std::string> AttributeNames(std::string_view path) const;
    int AttributeCount(std::string_view path) const;
    int AddElement(std::string_view path, std::string_view name, std::string_view value = {}) {
        return store_.AddChild(path, name, value);
    }
    bool RemoveElement(std::string_view path) { return store_.RemoveElement(path); }
    bool SetName(std::string_view path, std::string_view name) {
        return store_.SetName(path, name);
    }
    bool SetValue(std::string_view path, std::string_view value) {
        return store_.SetValue(path, value);
    }
    bool SetAttribute(std::string_view path, std::string_view name, std::string_view value) {
        return store_.SetAttribute(path, name, value);
    }
    bool RemoveAttribute(std::string_view path, std::string_view name) {
        return store_.RemoveAttribute(path, name);
    }
    bool RenameAttribute(std::string_view path, std::string_view name, std::string_view newName) {
        return store_.RenameAttribute(path, name, newName);
    }
    std::string PathOf(int identifier) const { return store_.PathOf(identifier); }
    bool SwapWithSibling(int identifier, int siblingIdentifier) {
        return store_.SwapWithSibling(identifier, siblingIdentifier);
    }
    std::string ToText() const { return store_.ToText(); }
    bool SaveToFile(const std::string& path) const;
    const XmlNodeStore& Store() const { return store_; }
    void ReplaceStore(const XmlNodeStore& store) { store_ = store; }

private:
    XmlNodeStore store_;
};

}  // namespace tessaloom
