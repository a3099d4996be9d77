// The XML reader on arbitrary bytes with each of its options, the path queries over what it
// read, and the writer: a copy of the loaded tree built through the editing operations (which
// refuse what the writer cannot hold) must read back from its text as the same tree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/xml_document.h"
#include "support/xml_parser.h"

namespace {

using namespace tessaloom;

// A fixed letter sequence per input, so that a crash reproduces with the same placeholder.
LetterSource FixedLetters() {
    return [state = std::uint32_t{12345}]() mutable {
        state = state * 1103515245u + 12345u;
        return static_cast<char>('A' + (state >> 16) % 26);
    };
}

bool LoadFixed(XmlDocument& document, std::string_view bytes, bool convert, bool split) {
    XmlNodeStore store;
    const bool loaded = XmlParser::Load(store, bytes, convert, split, FixedLetters());
    document.ReplaceStore(store);
    return loaded;
}

bool WhiteSpaceOnly(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Copies the subtree of `from` below `path` of `to`; false when an operation refused a name or
// value (the copy is then not comparable).
bool CopyChildren(const XmlNodeStore& from, int node, XmlDocument& to, const std::string& path,
                  int depth) {
    if (depth > 200) return false;
    const std::optional<XmlNode> source = from.Node(node);
    for (const auto& [name, value] : source->attributes) {
        if (!to.SetAttribute(path, name, value)) return false;
    }
    if (!to.SetValue(path, source->value)) return false;
    for (std::size_t i = 0; i < source->children.size(); ++i) {
        const std::optional<XmlNode> child = from.Node(source->children[i]);
        if (!child) return false;
        if (to.AddElement(path, child->name, child->value) == 0) return false;
        if (!CopyChildren(from, child->identifier, to, path + "/@" + std::to_string(i + 1),
                          depth + 1)) {
            return false;
        }
    }
    return true;
}

// The same tree: names, values (white space alone reads back empty), attributes, children.
bool SameTree(const XmlNodeStore& a, int x, const XmlNodeStore& b, int y) {
    const std::optional<XmlNode> p = a.Node(x);
    const std::optional<XmlNode> q = b.Node(y);
    if (!p || !q) return p.has_value() == q.has_value();
    if (p->name != q->name || p->attributes != q->attributes) return false;
    const bool emptyValue = WhiteSpaceOnly(p->value);
    if (emptyValue ? !q->value.empty() : p->value != q->value) return false;
    if (p->children.size() != q->children.size()) return false;
    for (std::size_t i = 0; i < p->children.size(); ++i) {
        if (!SameTree(a, p->children[i], b, q->children[i])) return false;
    }
    return true;
}

// Queries over the loaded tree: every element found by its "@n" path is the one walked to,
// and the readers agree with the node.
void Walk(const XmlDocument& document, int node, const std::string& path, int depth) {
    const XmlNodeStore& store = document.Store();
    const std::optional<XmlNode> element = store.Node(node);
    FUZZ_CHECK(element.has_value());
    FUZZ_CHECK(store.Find(path) == node);
    // (A document element named like a step, "@#3", is found by its name first.)
    if (store.Node(store.Root())->name.rfind('@', 0) != 0) {
        FUZZ_CHECK(store.Find("@#" + std::to_string(node)) == node);
    }
    FUZZ_CHECK(document.GetText(path) == element->value);
    FUZZ_CHECK(document.GetChildCount(path) == static_cast<int>(element->children.size()));
    FUZZ_CHECK(document.AttributeCount(path) == static_cast<int>(element->attributes.size()));
    const std::string canonical = store.PathOf(node);
    FUZZ_CHECK(store.Find(canonical) == node);
    if (depth > 64) return;
    for (std::size_t i = 0; i < element->children.size() && i < 16; ++i) {
        FUZZ_CHECK(store.Node(element->children[i]).has_value());
        Walk(document, element->children[i], path + "/@" + std::to_string(i + 1), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool convert = input.ConsumeBool();
    const bool split = input.ConsumeBool();
    std::vector<std::string> queries;
    for (int i = 0; i < 3; ++i) queries.push_back(input.ConsumeRandomLengthString(24));
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    XmlDocument document;
    // The public entry (random placeholder) and the fixed one read the same tree.
    const bool loaded = document.Load(bytes, convert, split);
    XmlDocument fixed;
    const bool fixedLoaded = LoadFixed(fixed, bytes, convert, split);
    if (!loaded) FUZZ_CHECK(document.Store().Empty());
    const XmlNodeStore& store = document.Store();
    // (The fixed letters can run out only on a text that holds them all.)
    if (loaded && fixedLoaded) {
        FUZZ_CHECK(SameTree(store, store.Root(), fixed.Store(), fixed.Store().Root()));
    }
    // Parsed where it lies (the answer taken over), the text reads the same tree.
    XmlDocument inPlace;
    if (loaded && inPlace.LoadInPlace(std::string(bytes), convert, split)) {
        FUZZ_CHECK(SameTree(store, store.Root(), inPlace.Store(), inPlace.Store().Root()));
    }

    // Arbitrary queries never reach past the tree.
    for (const std::string& query : queries) {
        std::string value;
        document.GetText(query);
        document.GetChildCount(query);
        document.GetAttribute(query, "id", value);
        document.ChildNames(query);
        document.AttributeNames(query);
        const int found = store.Find(query);
        FUZZ_CHECK(found == 0 || store.Node(found).has_value());
    }
    if (!store.Empty()) {
        Walk(document, store.Root(), "@1", 0);
        document.ToText();
    }

    // What the editing operations accept, the writer must write so that it reads back: the
    // loaded tree copied through them (or a bare element), then edited with the query texts.
    XmlDocument copy;
    if (store.Empty()) {
        copy.Create("r");
    } else if (!copy.Create(store.Node(store.Root())->name) ||
               !CopyChildren(store, store.Root(), copy, "@1", 0)) {
        return 0;
    }
    copy.AddElement("@1", "e", queries[0]);
    copy.SetAttribute("@1", "k", queries[1]);
    copy.SetValue("@1", queries[2]);
    copy.AddElement("@1", queries[2].empty() ? "f" : queries[2], queries[1]);
    const std::string text = copy.ToText();
    XmlDocument reread;
    FUZZ_CHECK(LoadFixed(reread, text, false, false));
    FUZZ_CHECK(SameTree(copy.Store(), copy.Store().Root(), reread.Store(), reread.Store().Root()));
    return 0;
}
