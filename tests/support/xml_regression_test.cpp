// Inputs the fuzz targets found, replayed without the fuzzer (fuzz/regressions/xml_load_query).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/xml_document.h"
#include "support/xml_parser.h"

namespace tessaloom {
namespace {

LetterSource Letters(char first) {
    return [next = first]() mutable {
        const char c = next;
        next = next == 'Z' ? 'A' : static_cast<char>(next + 1);
        return c;
    };
}

struct Tree {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const Tree&) const = default;
};

Tree Flatten(const XmlNodeStore& store) {
    Tree tree;
    std::vector<int> pending{store.Root()};
    while (!pending.empty()) {
        const std::optional<XmlNode> node = store.Node(pending.back());
        pending.pop_back();
        if (!node) continue;
        tree.names.push_back(node->name);
        tree.values.push_back(node->value);
        tree.attributes.insert(tree.attributes.end(), node->attributes.begin(),
                               node->attributes.end());
        pending.insert(pending.end(), node->children.begin(), node->children.end());
    }
    return tree;
}

// A CDATA section inside a tag once left its random placeholder in the element's name or
// attribute value: the same text read differently from one load to the next.
TEST(XmlRegressionTest, CdataInsideATagReadsTheSameAtEveryLoad) {
    struct Case {
        const char* label;
        std::string text;
        bool loads;
        std::string name;       // of the document element's first child
        std::string attribute;  // its attribute "a", when it has one
    };
    const std::vector<Case> cases = {
        {"in the name", "<r><v<![CDATA[x]]> a=\"1\"/></r>", true, "v<![CDATA[x]]>", "1"},
        {"in an attribute", "<r><v a=\"<![CDATA[q]]>\"/></r>", true, "v", "<![CDATA[q]]>"},
        {"in an end tag", "<r><v>t</v<![CDATA[x]]>></r>", false, "", ""},
        {"a value still resolves", "<r><v a=\"1\"><![CDATA[<b>]]></v></r>", true, "v", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        XmlNodeStore first;
        XmlNodeStore second;
        ASSERT_EQ(XmlParser::Load(first, c.text, false, false, Letters('A')), c.loads);
        ASSERT_EQ(XmlParser::Load(second, c.text, false, false, Letters('Q')), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(Flatten(first), Flatten(second));
        XmlDocument document;
        ASSERT_TRUE(document.Load(c.text));
        ASSERT_EQ(document.ChildNames("@1"), std::vector<std::string>{c.name});
        std::string value;
        EXPECT_TRUE(document.GetAttribute("@1/@1", "a", value));
        EXPECT_EQ(value, c.attribute);
    }
    XmlDocument document;
    ASSERT_TRUE(document.Load("<r><v a=\"1\"><![CDATA[<b>]]></v></r>"));
    EXPECT_EQ(document.GetText("r/v"), "<b>");
}

// A value with "<" or ">" is written in CDATA; one ending in a lone lead byte made the reader
// take the section's closing "]" as that character's second byte, so the written text no longer
// loaded. Such a value is refused; one whose last character is whole is written and reads back.
TEST(XmlRegressionTest, EveryAcceptedValueReadsBackFromTheWrittenText) {
    struct Case {
        const char* label;
        std::string value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"\">\" then a lone lead byte", ">\x8D", false},
        {"\"<\" then a lone lead byte after a whole character", "<\xB0\xA1\xB0", false},
        {"\"<\" then a whole character", "<\xB0\xA1", true},
        {"a lone lead byte without markup", "x\x8D", true},
        {"a whole character whose second byte is \"]\"", "<\x81]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        XmlDocument document;
        ASSERT_TRUE(document.Create("r"));
        EXPECT_EQ(document.AddElement("@1", "e", c.value) != 0, c.accepted);
        EXPECT_EQ(document.SetValue("@1", c.value), c.accepted);
        XmlDocument reread;
        ASSERT_TRUE(reread.Load(document.ToText()));
        EXPECT_EQ(reread.GetText("r"), c.accepted ? c.value : "");
        EXPECT_EQ(reread.GetChildCount("r"), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(reread.GetText("r/e"), c.value);
        }
    }
}

// The inputs kept under fuzz/regressions read the same whatever the placeholder letters.
TEST(XmlRegressionTest, KeptFuzzInputsReadTheSameAtEveryLoad) {
    const std::string path =
        std::string(TESSALOOM_TESTDATA) + "/../../fuzz/regressions/xml_load_query/cdata_inside_tag";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    XmlNodeStore first;
    XmlNodeStore second;
    const bool loaded = XmlParser::Load(first, text, false, false, Letters('A'));
    ASSERT_EQ(XmlParser::Load(second, text, false, false, Letters('N')), loaded);
    EXPECT_EQ(Flatten(first), Flatten(second));
}

}  // namespace
}  // namespace tessaloom
