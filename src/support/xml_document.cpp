/*
 * Keeps one loaded or built XML document as a compact tree and answers slash-separated path
 * queries against it. XmlParser fills the store from bytes, and the editing operations then change
 * it in place. Elements are 1-based identifiers into a record table. Each record points either
 * into the loaded text or into an append-only buffer of edited text; its children are one run of a
 * shared index table and its attributes one run of a shared span table. Edits that grow a run or
 * replace text append a new copy and leave the old one unused. ToText and SaveToFile write the
 * tree back in a form the same reader parses again.
 */
#include "support/xml_document.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <type_traits>

#include "platform/platform.h"
#include "support/gbk_text.h"
#include "support/xml_parser.h"

namespace tessaloom {
namespace {

// Put at the front of every text ToText writes, even when there is no document element.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One or more decimal digits; false for anything else. A number too large for an int still
// reads (as the largest int), which no child position or identifier reaches.
bool ReadNumber(std::string_view digits, int& number) {
    if (digits.empty()) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        // Clamped after every digit, so the value never grows past long long however many digits
        // follow: "99999999999" reads as 2147483647.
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
        // "a=b" is accepted, while "a =b" and "a= b" are refused.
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
    // Steps one character at a time, two bytes for a lead byte. A lone lead byte at the end
    // carries the position past the end: for a 3-byte value ending in one, at goes 1, 2, 4, and 4
    // differs from 3.
    std::size_t at = 0;
    while (at < value.size()) {
        at += IsGbkLeadByte(static_cast<unsigned char>(value[at])) ? 2 : 1;
    }
    return at == value.size();
}

// A value without "<" or ">" is written raw, so only the "]]>" rule applies to it; the lead-byte
// rule matters only inside a CDATA section.
bool IsWritableValue(std::string_view value) {
    return value.find("]]>") == std::string_view::npos &&
           (!NeedsCdata(value) || EndsSectionCleanly(value));
}

}  // namespace

// Each load draws letters from a freshly reseeded per-thread engine, so the placeholder prefix
// chosen for CDATA sections changes from load to load.
bool XmlNodeStore::Load(std::string_view bytes, bool convertAnyEncoding, bool splitOutsideQuotes) {
    return XmlParser::Load(*this, bytes, convertAnyEncoding, splitOutsideQuotes,
                           ReseededRandomLetters());
}

bool XmlNodeStore::LoadInPlace(std::string&& bytes, bool convertAnyEncoding,
                               bool splitOutsideQuotes) {
    // Moved into a local whose address goes to the parser, which may take this buffer over as the
    // stored text instead of copying it.
    std::string owned = std::move(bytes);
    return XmlParser::Load(*this, owned, convertAnyEncoding, splitOutsideQuotes,
                           ReseededRandomLetters(), &owned);
}

void XmlNodeStore::Clear() {
    // A worker's document is loaded again and again: small tables keep their room, the
    // tables of a large answer are given back at once.
    constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
    // Frees a table whose capacity exceeds 4 MiB by swapping it with an empty one, and otherwise
    // only clears it. For example, 200000 records of 32 bytes hold 6400000 bytes and are freed.
    auto release = [](auto& container, std::size_t elementBytes) {
        if (container.capacity() * elementBytes > kKeptBytes) {
            std::remove_reference_t<decltype(container)>().swap(container);
        } else {
            container.clear();
        }
    };
    release(text_, 1);
    release(made_, 1);
    release(nodes_, sizeof(Record));
    release(children_, sizeof(int));
    release(attributes_, sizeof(Span));
    release(cdataSections_, sizeof(Span));
    // Free identifiers and the prefix are tied to the old record table, so they are always
    // dropped.
    freeIdentifiers_.clear();
    placeholderPrefix_.clear();
    // With root_ at 0, Empty() holds and Find gives 0 for every path.
    root_ = 0;
}

// An empty text gives the zero span, which View reads as empty without touching either buffer.
// Otherwise the offset is tagged with kMadeBit so View reads from made_. made_ only grows; the
// editors keep it under kMaxDocumentBytes, so offsets stay below the tag bit.
XmlNodeStore::Span XmlNodeStore::Make(std::string_view text) {
    if (text.empty()) return {};
    const Span span{static_cast<std::uint32_t>(made_.size()) | kMadeBit,
                    static_cast<std::uint32_t>(text.size())};
    made_.append(text);
    return span;
}

// Identifier 0 and negative identifiers are never live. A removed slot stays in the table, marked
// by parent kRemoved. The root is live with parent 0.
bool XmlNodeStore::Live(int identifier) const {
    return identifier >= 1 && static_cast<std::size_t>(identifier) <= nodes_.size() &&
           nodes_[identifier - 1].parent != kRemoved;
}

std::optional<XmlNode> XmlNodeStore::Node(int identifier) const {
    if (!Live(identifier)) return std::nullopt;
    XmlNode node;
    node.name = Name(identifier);
    node.value = Value(identifier);
    // Copies each attribute, so the node stays valid after later edits move or abandon the spans.
    for (std::size_t i = 0; i < AttributeCount(identifier); ++i) {
        const auto [name, value] = Attribute(identifier, i);
        node.attributes.emplace_back(std::string(name), std::string(value));
    }
    const std::span<const int> children = Children(identifier);
    node.children.assign(children.begin(), children.end());
    node.parent = Parent(identifier);
    node.identifier = identifier;
    return node;
}

// Callers must pass an identifier that Live() accepts: the record is indexed directly.
std::string_view XmlNodeStore::Name(int identifier) const {
    return View(nodes_[identifier - 1].name);
}

std::string_view XmlNodeStore::Value(int identifier) const {
    return View(nodes_[identifier - 1].value);
}

// A removed record is reset to zero, so its run is empty.
std::span<const int> XmlNodeStore::Children(int identifier) const {
    const Record& record = nodes_[identifier - 1];
    return std::span<const int>(children_).subspan(record.firstChild, record.childCount);
}

std::span<int> XmlNodeStore::MutableChildren(Record& record) {
    return std::span<int>(children_).subspan(record.firstChild, record.childCount);
}

int XmlNodeStore::Parent(int identifier) const { return nodes_[identifier - 1].parent; }

std::size_t XmlNodeStore::AttributeCount(int identifier) const {
    const std::uint32_t run = nodes_[identifier - 1].attributes;
    // The count is kept in the at field of the run's first entry. For a run at 5 with two
    // attributes, the entries are 5 {2,0}, 6 name, 7 value, 8 name and 9 value.
    return run == 0 ? 0 : attributes_[run].at;
}

std::pair<std::string_view, std::string_view> XmlNodeStore::Attribute(int identifier,
                                                                      std::size_t index) const {
    // Pair index i sits at run + 1 + 2i, with its value in the next entry.
    const std::size_t at = nodes_[identifier - 1].attributes + 1 + 2 * index;
    return {View(attributes_[at]), View(attributes_[at + 1])};
}

void XmlNodeStore::MoveChildrenToEnd(Record& record) {
    // A run that already ends the table can take one more entry in place; a new record's empty run
    // starts out there.
    if (record.firstChild + record.childCount == children_.size()) return;
    const std::size_t first = record.firstChild;
    const std::size_t count = record.childCount;
    // The reserve keeps the push_back calls from reallocating while they read children_[first + i]
    // from the same vector. The extra slot is for the caller's append. For example, with size 10,
    // first 2 and count 3, the run is copied to 10..12 and the caller appends at 13.
    children_.reserve(children_.size() + count + 1);
    for (std::size_t i = 0; i < count; ++i) children_.push_back(children_[first + i]);
    record.firstChild = static_cast<std::uint32_t>(children_.size() - count);
}

// For example, "doc/@2/item" takes the root named doc, then its second child, then that child's
// first child named item. Any step that selects nothing makes the whole result 0.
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
            // In the first step, the root's name is compared before the "@" forms.
            if (step == Name(root_)) {
                selected = root_;
            } else if (step.substr(0, 2) == "@#" && ReadNumber(step.substr(2), number)) {
                // "@#0" names the root. Any other "@#N" selects node N if it is live, whether or
                // not it lies below the root.
                selected = number == 0 ? root_ : (Live(number) ? number : 0);
            } else if (step.substr(0, 1) == "@" && ReadNumber(step.substr(1), number)) {
                // "@1" is the only position that names the root, since the root has no siblings.
                selected = number == 1 ? root_ : 0;
            }
        } else {
            const std::span<const int> children = Children(current);
            if (step.substr(0, 2) == "@#" && ReadNumber(step.substr(2), number)) {
                // "@#N" jumps to node N wherever it is, ignoring the node reached so far.
                selected = Live(number) ? number : 0;
            } else if (step.substr(0, 1) == "@" && ReadNumber(step.substr(1), number)) {
                if (number >= 1 && static_cast<std::size_t>(number) <= children.size()) {
                    selected = children[number - 1];
                }
            } else if (step != "@") {
                for (int child : children) {
                    if (Name(child) == step) {
                        selected = child;
                        break;
                    }
                }
            }
        }
        if (selected == 0 || !Live(selected)) return 0;
        current = selected;
        firstStep = false;
        if (slash == std::string_view::npos) return current;
        stepStart = slash + 1;
    }
}

int XmlNodeStore::NewIdentifier() {
    // The last freed identifier is reused first. Its record is reset, because removal left parent
    // kRemoved in it.
    if (!freeIdentifiers_.empty()) {
        const int identifier = freeIdentifiers_.back();
        freeIdentifiers_.pop_back();
        nodes_[identifier - 1] = Record{};
        // The new empty run sits at the current end of children_, so the first added child can be
        // appended without a move.
        nodes_[identifier - 1].firstChild = static_cast<std::uint32_t>(children_.size());
        return identifier;
    }
    nodes_.emplace_back();
    nodes_.back().firstChild = static_cast<std::uint32_t>(children_.size());
    return static_cast<int>(nodes_.size());
}

bool XmlNodeStore::CreateRoot(std::string_view name) {
    // The name is checked before Clear, so a refused name leaves the document as it was. After
    // Clear the new root is always identifier 1.
    if (!IsWritableName(name)) return false;
    Clear();
    root_ = NewIdentifier();
    nodes_[root_ - 1].name = Make(name);
    return true;
}

int XmlNodeStore::AddChild(std::string_view path, std::string_view name, std::string_view value) {
    const int parent = Find(path);
    if (parent == 0 || !IsWritableName(name) || !IsWritableValue(value)) return 0;
    // Checked before any change, so a refused call adds nothing.
    if (made_.size() + name.size() + value.size() > kMaxDocumentBytes) return 0;
    const int identifier = NewIdentifier();
    Record& node = nodes_[identifier - 1];
    node.name = Make(name);
    node.value = Make(value);
    node.parent = parent;
    // Taken only after NewIdentifier, because its emplace_back could move the record table.
    Record& parentRecord = nodes_[parent - 1];
    MoveChildrenToEnd(parentRecord);
    children_.push_back(identifier);
    ++parentRecord.childCount;
    return identifier;
}

bool XmlNodeStore::RemoveElement(std::string_view path) {
    const int identifier = Find(path);
    if (identifier == 0) return false;
    // Removing the root empties the whole document, including the free list.
    if (identifier == root_) {
        Clear();
        return true;
    }
    const int parent = nodes_[identifier - 1].parent;
    if (Live(parent)) {
        Record& parentRecord = nodes_[parent - 1];
        const std::span<int> siblings = MutableChildren(parentRecord);
        const auto at = std::find(siblings.begin(), siblings.end(), identifier);
        if (at != siblings.end()) {
            // Later siblings shift left one place, which keeps their order. The vacated last slot
            // stays in children_, unused.
            std::copy(at + 1, siblings.end(), at);
            --parentRecord.childCount;
        }
    }
    // Iteratively, so that no depth of nesting can exhaust the stack.
    std::vector<int> pending{identifier};
    while (!pending.empty()) {
        const int current = pending.back();
        pending.pop_back();
        // The children are read before the record is reset; after the reset its run would be
        // empty.
        const std::span<const int> children = Children(current);
        pending.insert(pending.end(), children.begin(), children.end());
        nodes_[current - 1] = Record{};
        nodes_[current - 1].parent = kRemoved;
        freeIdentifiers_.push_back(current);
    }
    return true;
}

bool XmlNodeStore::SetName(std::string_view path, std::string_view name) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(name)) return false;
    // The old name's bytes stay where they were, and the record simply points at the new copy.
    if (made_.size() + name.size() > kMaxDocumentBytes) return false;
    nodes_[identifier - 1].name = Make(name);
    return true;
}

bool XmlNodeStore::SetValue(std::string_view path, std::string_view value) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableValue(value)) return false;
    if (made_.size() + value.size() > kMaxDocumentBytes) return false;
    nodes_[identifier - 1].value = Make(value);
    return true;
}

bool XmlNodeStore::SetAttribute(std::string_view path, std::string_view name,
                                std::string_view value) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(name) || !IsWritableAttributeValue(value)) {
        return false;
    }
    if (made_.size() + name.size() + value.size() > kMaxDocumentBytes) return false;
    const std::size_t count = AttributeCount(identifier);
    // An existing name keeps its position; only its value span is replaced.
    for (std::size_t i = 0; i < count; ++i) {
        if (Attribute(identifier, i).first == name) {
            const Span made = Make(value);
            attributes_[nodes_[identifier - 1].attributes + 2 + 2 * i] = made;
            return true;
        }
    }
    // A new run at the end with one more pair; the old run is left unused.
    const std::uint32_t old = nodes_[identifier - 1].attributes;
    if (attributes_.empty()) attributes_.push_back({});  // index 0 stands for "none"
    // Room for the count entry, the copied pairs and the new pair, so the pushes below never
    // reallocate while they read from the same vector. For example, one attribute at run 4 with
    // the table at size 20 becomes {2,0} at 20, copies at 21 and 22, and the new pair at 23 and
    // 24.
    attributes_.reserve(attributes_.size() + 2 * count + 3);
    const auto run = static_cast<std::uint32_t>(attributes_.size());
    attributes_.push_back({static_cast<std::uint32_t>(count + 1), 0});
    for (std::size_t i = 0; i < 2 * count; ++i) attributes_.push_back(attributes_[old + 1 + i]);
    const Span madeName = Make(name);
    const Span madeValue = Make(value);
    attributes_.push_back(madeName);
    attributes_.push_back(madeValue);
    nodes_[identifier - 1].attributes = run;
    return true;
}

bool XmlNodeStore::RemoveAttribute(std::string_view path, std::string_view name) {
    const int identifier = Find(path);
    if (identifier == 0) return false;
    const std::size_t count = AttributeCount(identifier);
    const std::uint32_t run = nodes_[identifier - 1].attributes;
    for (std::size_t i = 0; i < count; ++i) {
        // The name is not validated: looking for one that cannot exist just gives false.
        if (Attribute(identifier, i).first != name) continue;
        const auto first = attributes_.begin() + run + 1 + 2 * i;
        // Later pairs shift down by two inside the run, and the count drops by one. The last
        // pair's slots stay behind, beyond the count.
        std::copy(first + 2, attributes_.begin() + run + 1 + 2 * count, first);
        attributes_[run].at = static_cast<std::uint32_t>(count - 1);
        return true;
    }
    return false;
}

bool XmlNodeStore::RenameAttribute(std::string_view path, std::string_view name,
                                   std::string_view newName) {
    const int identifier = Find(path);
    if (identifier == 0 || !IsWritableName(newName)) return false;
    if (made_.size() + newName.size() > kMaxDocumentBytes) return false;
    const std::size_t count = AttributeCount(identifier);
    // Returns count when no attribute has that name.
    auto named = [&](std::string_view wanted) {
        for (std::size_t i = 0; i < count; ++i) {
            if (Attribute(identifier, i).first == wanted) return i;
        }
        return count;
    };
    const std::size_t found = named(name);
    if (found == count) return false;
    // Checked before the duplicate test, which would otherwise find the attribute itself and
    // refuse.
    if (name == newName) return true;
    if (named(newName) != count) return false;  // would hide one of the two
    const Span made = Make(newName);
    attributes_[nodes_[identifier - 1].attributes + 1 + 2 * found] = made;
    return true;
}

std::string XmlNodeStore::PathOf(int identifier) const {
    if (!Live(identifier) || root_ == 0) return {};
    std::vector<std::size_t> positions;
    int current = identifier;
    // Walks up to the root, collecting the 1-based position of each step; the root's parent is 0
    // and is not live. For example, the third child of the root's second child gives "@1/@2/@3",
    // which Find reads back to the same node.
    while (current != root_) {
        const int parent = nodes_[current - 1].parent;
        if (!Live(parent)) return {};  // not below the document element
        const std::span<const int> siblings = Children(parent);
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
    // Only the positions in the parent's run change; identifiers stay, so both nodes' PathOf
    // results change.
    if (!Live(identifier) || !Live(siblingIdentifier) || identifier == siblingIdentifier) {
        return false;
    }
    const int parent = nodes_[identifier - 1].parent;
    // The root's parent is 0, which is not live, so the root can never be swapped.
    if (parent != nodes_[siblingIdentifier - 1].parent || !Live(parent)) return false;
    const std::span<int> children = MutableChildren(nodes_[parent - 1]);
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
        const std::string_view name = Name(identifier);
        // nextChild at 0 means the start tag, attributes and value have not been written yet; a
        // node without children is written as an empty pair such as <a></a>.
        if (nextChild == 0) {
            out.append("<").append(name);
            for (std::size_t i = 0; i < AttributeCount(identifier); ++i) {
                const auto [attributeName, value] = Attribute(identifier, i);
                out.append(" ").append(attributeName).append("=\"").append(value).append("\"");
            }
            out.append(">");
            const std::string_view value = Value(identifier);
            // Values are written without escaping, matching a reader that decodes no entities.
            if (NeedsCdata(value)) {
                out.append("<![CDATA[").append(value).append("]]>");
            } else {
                out.append(value);
            }
        }
        const std::span<const int> children = Children(identifier);
        if (nextChild < children.size()) {
            // The index is advanced before emplace_back, because that call can reallocate the
            // stack and leave the bound reference dangling.
            const int child = children[nextChild++];
            stack.emplace_back(child, 0);
            continue;
        }
        out.append("</").append(name).append(">");
        stack.pop_back();
    }
    return out;
}

std::string XmlDocument::GetText(std::string_view path) const {
    const int node = store_.Find(path);
    // Both a missing path and an empty value give an empty string.
    return node != 0 ? std::string(store_.Value(node)) : std::string();
}

int XmlDocument::GetChildCount(std::string_view path, bool* found) const {
    const int node = store_.Find(path);
    // found tells a missing path apart from an element without children.
    if (found) *found = node != 0;
    return node != 0 ? static_cast<int>(store_.Children(node).size()) : 0;
}

bool XmlDocument::GetAttribute(std::string_view path, std::string_view name,
                               std::string& value) const {
    const int node = store_.Find(path);
    if (node == 0) return false;
    // The first attribute with the name wins, and value is left untouched on false.
    for (std::size_t i = 0; i < store_.AttributeCount(node); ++i) {
        const auto attribute = store_.Attribute(node, i);
        if (attribute.first == name) {
            value = attribute.second;
            return true;
        }
    }
    return false;
}

bool XmlDocument::Create(std::string_view rootName) { return store_.CreateRoot(rootName); }

std::string XmlDocument::RootName() const {
    // Root() is 0 when the document is empty, and Live(0) is false.
    return store_.Live(store_.Root()) ? std::string(store_.Name(store_.Root())) : std::string();
}

std::vector<std::string> XmlDocument::ChildNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const int node = store_.Find(path); node != 0) {
        const std::span<const int> children = store_.Children(node);
        names.reserve(children.size());
        for (int child : children) names.emplace_back(store_.Name(child));
    }
    return names;
}

std::vector<std::string> XmlDocument::AttributeNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const int node = store_.Find(path); node != 0) {
        for (std::size_t i = 0; i < store_.AttributeCount(node); ++i) {
            names.emplace_back(store_.Attribute(node, i).first);
        }
    }
    return names;
}

int XmlDocument::AttributeCount(std::string_view path) const {
    const int node = store_.Find(path);
    return node != 0 ? static_cast<int>(store_.AttributeCount(node)) : 0;
}

bool XmlDocument::SaveToFile(const std::string& path) const {
    // Written beside the target and renamed over it, so that a failed write never leaves a
    // half-written document under the real name.
    const std::string text = ToText();
    // A file already present under this name is truncated.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(platform::FsPath(temporary), std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The file is closed before its state is checked, so a failure while flushing buffered
        // bytes is also seen.
        file.close();
        if (!file) {
            platform::RemoveFile(temporary);
            return false;
        }
    }
    // If the rename fails, the temporary is handed to RemoveFile and the call gives false.
    if (!platform::MoveOver(temporary, path)) {
        platform::RemoveFile(temporary);
        return false;
    }
    return true;
}

}  // namespace tessaloom
