// The program's own tolerant XML reader with slash-separated path queries ("a/b", "@2",
// "@#7"). Values are kept raw: no entity is decoded. Elements are numbered in the order in
// which they are completed, so children have smaller identifiers than their parents.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

struct XmlNode {
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<int> children;
    int parent = 0;
    int identifier = 0;
};

class XmlNodeStore {
public:
    bool Load(std::string_view bytes, bool convertAnyEncoding = false,
              bool splitOutsideQuotes = false);
    void Clear();
    bool Empty() const { return root_ == 0; }

    // Path lookup: the node identifier selected by `path`, or 0.
    int Find(std::string_view path) const;
    const XmlNode* Node(int identifier) const;  // nullptr unless live
    int Root() const { return root_; }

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
    int NewIdentifier();
    std::vector<XmlNode> nodes_;
    std::vector<int> freeIdentifiers_;
    std::vector<std::string> cdataSections_;
    std::string placeholderPrefix_;
    int root_ = 0;
};

class XmlDocument {
public:
    bool Load(std::string_view bytes, bool convertAnyEncoding = false,
              bool splitOutsideQuotes = false) {
        return store_.Load(bytes, convertAnyEncoding, splitOutsideQuotes);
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
