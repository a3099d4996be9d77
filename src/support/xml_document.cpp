#include "support/xml_document.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/gbk_text.h"
#include "support/xml_parser.h"

namespace tessaloom {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One or more decimal digits; false for anything else. A number too large for an int still
// reads (as the largest int), which no child position or identifier reaches.
bool ReadNumber(std::string_view digits, int& number) {
    if (digits.empty()) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = std::min<long long>(value * 10 + (c - '0'), 0x7FFFFFFF);
    }
    number = static_cast<int>(value);
    return true;
}

// Names the editing operations accept: the writer must be able to put them into a tag that
// reads back as the same name. Besides the refused beginnings (white space, "@", "<"), the
// reader would cut or misread a name holding white space, "<", ">", "/", "=" or a double quote,
// or beginning with "?" or "!" (skipped pieces).
bool IsWritableName(std::string_view name) {
    if (name.empty() || name.front() == '@' || name.front() == '?' || name.front() == '!') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return IsWhiteSpace(c) || c == '<' || c == '>' || c == '/' || c == '=' || c == '"';
    });
}

// Attribute values are written in double quotes without escaping: a double quote or "<" in
// them, or white space beside an "=" (collapsed by the reader), would not read back.
bool IsWritableAttributeValue(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"' || c == '<') return false;
        if (c == '=' && ((i > 0 && IsWhiteSpace(value[i - 1])) ||
                         (i + 1 < value.size() && IsWhiteSpace(value[i + 1])))) {
            return false;
        }
    }
    return true;
}

// A value is written inside CDATA when it holds "<" or ">" (the reader cuts at "<" and takes
// the last ">" of a piece as the end of the tag); such a value cannot also hold "]]>".
bool NeedsCdata(std::string_view value) {
    return value.find_first_of("<>") != std::string_view::npos;
}

// The reader looks for the "]]>" that ends a section character by character: a value whose
// last byte is a lone lead byte would take the first "]" as its second byte, and the section
// would run on past its end.
bool EndsSectionCleanly(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size()) {
        at += IsGbkLeadByte(static_cast<unsigned char>(value[at])) ? 2 : 1;
    }
    return at == value.size();
}

bool IsWritableValue(std::string_view value) {
    return value.find("]]>") == std::string_view::npos &&
           (!NeedsCdata(value) || EndsSectionCleanly(value));
}

}  // namespace

bool XmlNodeStore::Load(std::string_view bytes, bool convertAnyEncoding, bool splitOutsideQuotes) {
    return XmlParser::Load(*this, bytes, convertAnyEncoding, splitOutsideQuotes,
                           ReseededRandomLetters());
}

void XmlNodeStore::Clear() {
    nodes_.clear();
    freeIdentifiers_.clear();
    cdataSections_.clear();
    placeholderPrefix_.clear();
    root_ = 0;
}

const XmlNode* XmlNodeStore::Node(int identifier) const {
    if (identifier < 1 || static_cast<std::size_t>(identifier) > nodes_.size()) return nullptr;
    const XmlNode& node = nodes_[identifier - 1];
    // A removed node keeps its slot with identifier 0 until it is reused.
    return node.identifier == identifier ? &node : nullptr;
}

int XmlNodeStore::Find(std::string_view path) const {
    if (path.empty() || root_ == 0) return 0;
    int current = 0;
    bool firstStep = true;
    std::size_t stepStart = 0;
    for (;;) {
        const std::size_t slash = path.find('/', stepStart);
        const std::string_view step =
            path.substr(stepStart, slash == std::string_view::npos ? std::string_view::npos
                                                                   : slash - stepStart);
        int number = 0;
        int selected = 0;
        if (firstStep) {
            if (step == nodes_[root_ - 1].name) {
                selected = root_;
            } else if (step.substr(0, 2) == "@#" && ReadNumber(step.substr(2), number)) {
                selected = number == 0 ? root_ : (Node(number) ? number : 0);
            } else if (step.substr(0, 1) == "@" && ReadNumber(step.substr(1), number)) {
                selected = number == 1 ? root_ : 0;
            }
        } else {
            const std::vector<int>& children = nodes_[current - 1].children;
            if (step.substr(0, 2) == "@#" && ReadNumber(step.substr(2), number)) {
                selected = Node(number) ? number : 0;
            } else if (step.substr(0, 1) == "@" && ReadNumber(step.substr(1), number)) {
                if (number >= 1 && static_cast<std::size_t>(number) <= children.size()) {
                    selected = children[number - 1];
                }
            } else if (step != "@") {
                for (int child : children) {
                    if (nodes_[child - 1].name == step) {
                        selected = child;
                        break;
                    }
                }
            }
        }
        if (selected == 0 || !Node(selected)) return 0;
        current = selected;
        firstStep = false;
        if (slash == std::string_view::npos) return current;
        stepStart = slash + 1;
    }
}

int XmlNodeStore::NewIdentifier() {
    if (!freeIdentifiers_.empty()) {
        const int identifier = freeIdentifiers_.back();
        freeIdentifiers_.pop_back();
        nodes_[identifier - 1] = XmlNode{};
        nodes_[identifier - 1].identifier = identifier;
        return identifier;
    }
    nodes_.emplace_back();
    nodes_.back().identifier = static_cast<int>(nodes_.size());
    return nodes_.back().identifier;
}

bool XmlNodeStore::CreateRoot(std::string_view name) {
    if (!IsWritableName(name)) return false;
    Clear();
    root_ = NewIdentifier();
    nodes_[root_ - 1].name.assign(name);
    return true;
}

int XmlNodeStore::AddChild(std::string_view path, std::string_view name, std::string_view value) {
    const int parent = Find(path);
    if (parent == 0 || !IsWritableName(name) || !IsWritableValue(value)) return 0;
    const int identifier = NewIdentifier();
    XmlNode& node = nodes_[identifier - 1];
    node.name.assign(name);
    node.value.assign(value);
    node.parent = parent;
    nodes_[parent - 1].children.push_back(identifier);
    return identifier;
}

bool XmlNodeStore::RemoveElement(std::string_view path) {
    const int identifier = Find(path);
    if (identifier == 0) return false;
    if (identifier == root_) {
        Clear();
        return true;
    }
    const int parent = nodes_[identifier - 1].parent;
    if (Node(parent)) {
        std::vector<int>& siblings = nodes_[parent - 1].children;
        const auto at = std::find(siblings.begin(), siblings.end(), identifier);
        if (at != siblings.end()) siblings.erase(at);
    }
    // Iteratively, so that no depth of nesting can exhaust the stack.
    std::vector<int> pending{identifier};
    while (!pending.empty()) {
        const int current = pending.back();
        pending.pop_back();
        XmlNode& node = nodes_[current - 1];
        pending.insert(pending.end(), node.children.begin(), node.children.end());
        node = XmlNode{};  // identifier 0: no longer live
        freeIdentifiers_.push_back(current);
    }
    return true;
}

bool XmlNodeStore::SetName(std::string_view path, std::string_view name) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(name)) return false;
    nodes_[identifier - 1].name.assign(name);
    return true;
}

bool XmlNodeStore::SetValue(std::string_view path, std::string_view value) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableValue(value)) return false;
    nodes_[identifier - 1].value.assign(value);
    return true;
}

bool XmlNodeStore::SetAttribute(std::string_view path, std::string_view name,
                                std::string_view value) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(name) || !IsWritableAttributeValue(value)) {
        return false;
    }
    auto& attributes = nodes_[identifier - 1].attributes;
    for (auto& attribute : attributes) {
        if (attribute.first == name) {
            attribute.second.assign(value);
            return true;
        }
    }
    attributes.emplace_back(std::string(name), std::string(value));
    return true;
}

bool XmlNodeStore::RemoveAttribute(std::string_view path, std::string_view name) {
    const int identifier = Find(path);
    if (identifier == 0) return false;
    auto& attributes = nodes_[identifier - 1].attributes;
    const auto found = std::find_if(attributes.begin(), attributes.end(),
                                    [&](const auto& attribute) { return attribute.first == name; });
    if (found == attributes.end()) return false;
    attributes.erase(found);
    return true;
}

bool XmlNodeStore::RenameAttribute(std::string_view path, std::string_view name,
                                   std::string_view newName) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(newName)) return false;
    auto& attributes = nodes_[identifier - 1].attributes;
    auto named = [&](std::string_view wanted) {
        return std::find_if(attributes.begin(), attributes.end(),
                            [&](const auto& attribute) { return attribute.first == wanted; });
    };
    const auto found = named(name);
    if (found == attributes.end()) return false;
    if (name == newName) return true;
    if (named(newName) != attributes.end()) return false;  // would hide one of the two
    found->first.assign(newName);
    return true;
}

std::string XmlNodeStore::PathOf(int identifier) const {
    if (!Node(identifier) || root_ == 0) return {};
    std::vector<std::size_t> positions;
    int current = identifier;
    while (current != root_) {
        const int parent = nodes_[current - 1].parent;
        if (!Node(parent)) return {};  // not below the document element
        const std::vector<int>& siblings = nodes_[parent - 1].children;
        const auto at = std::find(siblings.begin(), siblings.end(), current);
        if (at == siblings.end()) return {};
        positions.push_back(static_cast<std::size_t>(at - siblings.begin()) + 1);
        current = parent;
    }
    std::string path = "@1";
    for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
        path.append("/@").append(std::to_string(*position));
    }
    return path;
}

bool XmlNodeStore::SwapWithSibling(int identifier, int siblingIdentifier) {
    const XmlNode* node = Node(identifier);
    const XmlNode* sibling = Node(siblingIdentifier);
    if (!node || !sibling || identifier == siblingIdentifier || node->parent != sibling->parent ||
        !Node(node->parent)) {
        return false;
    }
    std::vector<int>& children = nodes_[node->parent - 1].children;
    const auto first = std::find(children.begin(), children.end(), identifier);
    const auto second = std::find(children.begin(), children.end(), siblingIdentifier);
    if (first == children.end() || second == children.end()) return false;
    std::iter_swap(first, second);
    return true;
}

std::string XmlNodeStore::ToText() const {
    std::string out(kDeclaration);
    if (root_ == 0) return out;
    // Depth-first with an explicit stack: (node, index of the next child to write).
    std::vector<std::pair<int, std::size_t>> stack{{root_, 0}};
    while (!stack.empty()) {
        auto& [identifier, nextChild] = stack.back();
        const XmlNode& node = nodes_[identifier - 1];
        if (nextChild == 0) {
            out.append("<").append(node.name);
            for (const auto& [name, value] : node.attributes) {
                out.append(" ").append(name).append("=\"").append(value).append("\"");
            }
            out.append(">");
            if (NeedsCdata(node.value)) {
                out.append("<![CDATA[").append(node.value).append("]]>");
            } else {
                out.append(node.value);
            }
        }
        if (nextChild < node.children.size()) {
            const int child = node.children[nextChild++];
            stack.emplace_back(child, 0);
            continue;
        }
        out.append("</").append(node.name).append(">");
        stack.pop_back();
    }
    return out;
}

std::string XmlDocument::GetText(std::string_view path) const {
    const XmlNode* node = store_.Node(store_.Find(path));
    return node ? node->value : std::string();
}

int XmlDocument::GetChildCount(std::string_view path, bool* found) const {
    const XmlNode* node = store_.Node(store_.Find(path));
    if (found) *found = node != nullptr;
    return node ? static_cast<int>(node->children.size()) : 0;
}

bool XmlDocument::GetAttribute(std::string_view path, std::string_view name,
                               std::string& value) const {
    const XmlNode* node = store_.Node(store_.Find(path));
    if (!node) return false;
    for (const auto& attribute : node->attributes) {
        if (attribute.first == name) {
            value = attribute.second;
            return true;
        }
    }
    return false;
}

bool XmlDocument::Create(std::string_view rootName) { return store_.CreateRoot(rootName); }

std::string XmlDocument::RootName() const {
    const XmlNode* root = store_.Node(store_.Root());
    return root ? root->name : std::string();
}

std::vector<std::string> XmlDocument::ChildNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const XmlNode* node = store_.Node(store_.Find(path))) {
        names.reserve(node->children.size());
        for (int child : node->children) names.push_back(store_.Node(child)->name);
    }
    return names;
}

std::vector<std::string> XmlDocument::AttributeNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const XmlNode* node = store_.Node(store_.Find(path))) {
        for (const auto& attribute : node->attributes) names.push_back(attribute.first);
    }
    return names;
}

int XmlDocument::AttributeCount(std::string_view path) const {
    const XmlNode* node = store_.Node(store_.Find(path));
    return node ? static_cast<int>(node->attributes.size()) : 0;
}

bool XmlDocument::SaveToFile(const std::string& path) const {
    // Written beside the target and renamed over it, so that a failed write never leaves a
    // half-written document under the real name.
    const std::string text = ToText();
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.close();
        if (!file) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tessaloom
