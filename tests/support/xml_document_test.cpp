/*
 * Tests for the XML reader and writer. They check how loading, path lookup, encoding conversion,
 * CDATA handling, editing and saving behave, mostly through a table of small documents and through
 * reference files under TESSALOOM_TESTDATA. Paths combine child names, "@n" for the n-th child
 * counted from 1, and "@#n" for the node whose identifier is n. Identifiers are handed out as
 * elements complete, so children get smaller numbers than their parents. The last groups load
 * truncated, random, deeply nested, very large and concurrent input, and only require that each
 * load finishes and the answers still hold.
 */
#include "support/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/gbk_text.h"
#include "support/xml_parser.h"

namespace tessaloom {
namespace {

// Reads in binary mode so that GBK bytes and carriage returns reach the parser unchanged; a file
// that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reference documents are kept in a "reference" folder below the test data folder, and callers
// assert that the bytes are not empty before loading them.
std::string Reference(const std::string& name) {
    return ReadFile(std::string(TESSALOOM_TESTDATA) + "/reference/" + name);
}

// ---------------------------------------------------------------------------------------------
// The reader's rules, one document per row.

struct LoadCase {
    const char* label;
    std::string input;
    // Expected result of Load; when false, the test also requires an empty store and an empty
    // answer for any path.
    bool loads;
    std::vector<std::pair<std::string, std::string>> texts;  // path -> GetText
    std::vector<std::pair<std::string, int>> counts;         // path -> GetChildCount, -1: not found
};

// A fixture with no state, so that each LoadCase row runs as its own parameterised test.
class XmlLoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(XmlLoadTable, LoadsAndAnswers) {
    const LoadCase& c = GetParam();
    // Copied, and taken over to be parsed where it lies: the same answers.
    for (const bool inPlace : {false, true}) {
        const std::string label = std::string(c.label) + (inPlace ? " (in place)" : "");
        XmlDocument document;
        // The input is copied into a temporary for LoadInPlace, so c.input stays intact for the
        // copying round.
        const bool loaded =
            inPlace ? document.LoadInPlace(std::string(c.input)) : document.Load(c.input);
        EXPECT_EQ(loaded, c.loads) << label;
        // A failed load must leave nothing from the rejected input behind, and lookups on the
        // empty document answer "".
        if (!c.loads) {
            EXPECT_TRUE(document.Store().Empty()) << label;
            EXPECT_EQ(document.GetText("@1/msg"), "") << label;
        }
        for (const auto& [path, expected] : c.texts) {
            EXPECT_EQ(document.GetText(path), expected) << label << " path " << path;
        }
        for (const auto& [path, expected] : c.counts) {
            // An expected count of -1 stands for "not found", which must come with found == false
            // and a count of 0.
            bool found = true;
            const int count = document.GetChildCount(path, &found);
            EXPECT_EQ(found, expected >= 0) << label << " path " << path;
            EXPECT_EQ(count, expected < 0 ? 0 : expected) << label << " path " << path;
        }
    }
}

// Each row lists a document, whether it loads, and the expected GetText and GetChildCount answers.
// Names compare case-sensitively, positions start at 1, and "@0", a bare "@", an empty path or a
// trailing slash are never found. A truncated or multi-rooted input keeps its last completed
// top-level element as the root.
INSTANTIATE_TEST_SUITE_P(
    Rules, XmlLoadTable,
    ::testing::Values(
        LoadCase{"siblings by name and position",
                 "<a><b>1</b><b>2</b></a>",
                 true,
                 {{"a/b", "1"},
                  {"a/@2", "2"},
                  {"@1/@2", "2"},
                  {"@1/b", "1"},
                  {"@#0/@1", "1"},
                  {"@#3/@1", "1"},
                  {"@#2", "2"},
                  {"a/@#1", "1"}},
                 {{"a", 2},
                  {"a/b", 0},
                  {"@2", -1},
                  {"@0", -1},
                  {"a/@3", -1},
                  {"a/@0", -1},
                  {"a/@", -1},
                  {"a/c", -1},
                  {"b", -1},
                  {"", -1},
                  {"a/", -1},
                  {"@#4", -1},
                  {"@#-1", -1},
                  {"a/@#0", -1},
                  {"A", -1}}},
        LoadCase{"value kept untrimmed", "<a> x </a>", true, {{"a", " x "}}, {}},
        LoadCase{"white-space value emptied", "<a>\r\n  </a>", true, {{"a", ""}}, {{"a", 0}}},
        LoadCase{"cdata", "<a><![CDATA[<p>1</p>]]></a>", true, {{"a", "<p>1</p>"}}, {}},
        LoadCase{
            "cdata replaces the whole value", "<a>x <![CDATA[1]]> y</a>", true, {{"a", "1"}}, {}},
        LoadCase{"cdata per element",
                 "<r><a><![CDATA[1]]></a><b><![CDATA[<2>]]></b><c><![CDATA[x]]]></c></r>",
                 true,
                 {{"r/a", "1"}, {"r/b", "<2>"}, {"r/c", "x]"}},
                 {}},
        LoadCase{"white-space cdata emptied", "<a><![CDATA[ \n ]]></a>", true, {{"a", ""}}, {}},
        LoadCase{"unterminated cdata left as a skipped piece",
                 "<r><a><![CDATA[x</a><b>2</b></r>",
                 true,
                 {{"r/a", ""}, {"r/b", "2"}},
                 {}},
        LoadCase{"entities stay raw", "<a>&lt;p&gt;&amp;</a>", true, {{"a", "&lt;p&gt;&amp;"}}, {}},
        LoadCase{"empty-element children",
                 "<a><b/><c x=\"1 2\"/></a>",
                 true,
                 {{"a/@1", ""}},
                 {{"a", 2}, {"a/@1", 0}, {"a/c", 0}}},
        LoadCase{"attribute without = fails", "<a b c=1/>", false, {}, {}},
        LoadCase{"> in text fails", "<t>a > b</t>", false, {}, {}},
        LoadCase{"> in a quoted attribute", "<t x=\"a>b\">v</t>", true, {{"t", "v"}}, {}},
        LoadCase{"mixed content fails", "<a><b>1</b>tail</a>", false, {}, {}},
        LoadCase{"text before the first child stays",
                 "<a>x<b>y</b>\r\n</a>",
                 true,
                 {{"a", "x"}, {"a/b", "y"}},
                 {}},
        LoadCase{"truncated: last completed element is the root",
                 "<a><b>1</b>",
                 true,
                 {{"@1", "1"}, {"b", "1"}, {"a", ""}},
                 {{"a", -1}, {"@1", 0}}},
        LoadCase{"two top-level elements: the last one is the root",
                 "<a/><b>2</b>",
                 true,
                 {{"@1", "2"}, {"b", "2"}, {"@#1", ""}},
                 {{"a", -1}}},
        LoadCase{"comment with < fails", "<!-- x < y -->", false, {}, {}},
        LoadCase{"comment, declaration and doctype skipped",
                 "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a><a><!-- c --><b>1</b></a><!--t-->",
                 true,
                 {{"a/b", "1"}},
                 {{"a", 1}}},
        LoadCase{"only a declaration: empty document",
                 "<?xml version=\"1.0\"?>",
                 true,
                 {{"@1", ""}},
                 {{"@1", -1}, {"@#0", -1}}},
        LoadCase{"nothing at all", "", true, {}, {{"@1", -1}}},
        LoadCase{"piece without >", "<a>1</a", false, {}, {}},
        LoadCase{"unfinished start tag", "<a", false, {}, {}},
        LoadCase{"end tag ending in />", "<a></a/>", false, {}, {}},
        LoadCase{"end tag of another element", "<a></b>", false, {}, {}},
        LoadCase{"end tag matching the sentinel", "</a>", false, {}, {}},
        LoadCase{"names compared exactly", "<a>1</A>", false, {}, {}},
        LoadCase{"white space inside an end tag removed", "<a>1</ a\r\n>", true, {{"a", "1"}}, {}},
        LoadCase{"a tab does not cut a name", "<a\tx=\"1\">v</a\t>", false, {}, {}},
        LoadCase{"text before the first < fails", "\xEF\xBB\xBF<a>1</a>", false, {}, {}},
        LoadCase{"stray lead byte does not swallow <", "<a>\x81</a>", true, {{"a", "\x81"}}, {}},
        LoadCase{"undeclared UTF-8 read as bytes",
                 "<a>\xE4\xB8\xAD</a>",
                 true,
                 {{"a", "\xE4\xB8\xAD"}},
                 {}},
        LoadCase{"end tag of an empty name ends in />", "<a><>1</></a>", false, {}, {}},
        LoadCase{"deep child path",
                 "<a><b><c><d>4</d></c></b></a>",
                 true,
                 {{"a/b/c/d", "4"}, {"@1/@1/@1/@1", "4"}, {"a/@1/c/@1", "4"}},
                 {{"a/b/c", 1}, {"a/b/c/d/e", -1}}}),
    [](const ::testing::TestParamInfo<LoadCase>& param) {
        // Labels contain spaces and punctuation that gtest does not accept in test names, so each
        // case is named by its index instead.
        return "Case" + std::to_string(param.index);
    });

TEST(XmlDocumentTest, AttributesFollowTheTagRules) {
    XmlDocument document;
    // One tag mixes duplicate names, single quotes, blanks around "=" and an unquoted value, so
    // that a single load covers each attribute rule.
    ASSERT_TRUE(document.Load("<a><b/><c x=\"1 2\" x=\"3\" y = '4' z= \"a = b\"  w=5/></a>"));
    std::string value = "unchanged";
    EXPECT_TRUE(document.GetAttribute("a/c", "x", value));
    EXPECT_EQ(value, "1 2");  // the first of two with the same name
    EXPECT_TRUE(document.GetAttribute("a/c", "y", value));
    EXPECT_EQ(value, "'4'");  // single quotes are ordinary characters
    EXPECT_TRUE(document.GetAttribute("a/c", "z", value));
    EXPECT_EQ(value, "a=b");  // white space around "=" collapsed, even inside quotes
    EXPECT_TRUE(document.GetAttribute("a/c", "w", value));
    EXPECT_EQ(value, "5");
    // The duplicate "x" is counted, so five attributes are listed in document order.
    EXPECT_EQ(document.AttributeCount("a/c"), 5);
    EXPECT_EQ(document.AttributeNames("a/c"), (std::vector<std::string>{"x", "x", "y", "z", "w"}));

    value = "unchanged";
    // Attribute names compare exactly, and a lookup that fails leaves the output string as it was.
    EXPECT_FALSE(document.GetAttribute("a/c", "X", value));
    EXPECT_FALSE(document.GetAttribute("a/d", "x", value));
    EXPECT_EQ(value, "unchanged");

    // A tag beginning with a blank has an empty name, and its first kept token is lost.
    ASSERT_TRUE(document.Load("< a x=1 y=2></ >"));
    EXPECT_EQ(document.RootName(), "");
    EXPECT_EQ(document.AttributeNames("@1"), (std::vector<std::string>{"x", "y"}));
}

// With the default arguments the "<" inside the quoted value is taken as the start of a tag and
// the load fails; with the third argument set, the same text loads and keeps "1<2" as the value.
TEST(XmlDocumentTest, SplitOutsideQuotesKeepsALessThanInAnAttribute) {
    const std::string text = "<a x=\"1<2\">v</a>";
    XmlDocument document;
    EXPECT_FALSE(document.Load(text));
    ASSERT_TRUE(document.Load(text, false, true));
    std::string value;
    EXPECT_TRUE(document.GetAttribute("a", "x", value));
    EXPECT_EQ(value, "1<2");
    EXPECT_EQ(document.GetText("a"), "v");
}

// The order in which elements complete decides their numbers: c is 1, b is 2, d is 3 and a is 4.
// The root's parent is 0, and PathOf rebuilds the positional path down from the root.
TEST(XmlDocumentTest, NodesAreNumberedInCompletionOrder) {
    XmlDocument document;
    ASSERT_TRUE(document.Load("<a><b><c/></b><d>1</d></a>"));
    const XmlNodeStore& store = document.Store();
    EXPECT_EQ(store.Root(), 4);
    EXPECT_EQ(store.Node(1)->name, "c");
    EXPECT_EQ(store.Node(1)->parent, 2);
    EXPECT_EQ(store.Node(2)->name, "b");
    EXPECT_EQ(store.Node(3)->name, "d");
    // A child list keeps document order (b before d), not identifier order.
    EXPECT_EQ(store.Node(4)->children, (std::vector<int>{2, 3}));
    EXPECT_EQ(store.Node(4)->parent, 0);
    EXPECT_FALSE(store.Node(5).has_value());
    EXPECT_EQ(store.Find("a/b/c"), 1);
    EXPECT_EQ(store.PathOf(1), "@1/@1/@1");
    EXPECT_EQ(store.PathOf(3), "@1/@2");
    EXPECT_EQ(store.PathOf(4), "@1");
}

// ---------------------------------------------------------------------------------------------
// Encodings.

TEST(XmlDocumentTest, Utf8WithDeclarationReadsLikeGbkWithout) {
    const std::string title = "秋款新特 帽子衬衫";  // UTF-8 source text
    const std::string body = "<item><title>" + title + "</title></item>";
    const std::vector<std::string> utf8Declarations = {
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        "<?xml version=\"1.0\" ENCODING = \"UTF-8\"?>",
        "<?xml version='1.0' encoding=\"Utf-8\"   ?>",
    };
    for (const std::string& declaration : utf8Declarations) {
        XmlDocument document;
        ASSERT_TRUE(document.Load(declaration + body)) << declaration;
        EXPECT_EQ(document.GetText("item/title"), Gbk(title)) << declaration;
    }
    XmlDocument gbk;
    ASSERT_TRUE(gbk.Load(Gbk(body)));
    EXPECT_EQ(gbk.GetText("item/title"), Gbk(title));
    ASSERT_TRUE(gbk.Load("<?xml version=\"1.0\" encoding=\"gb2312\"?>" + Gbk(body)));
    EXPECT_EQ(gbk.GetText("item/title"), Gbk(title));
}

// The same item stored in UTF-8 and in GBK must give byte-identical GBK answers for text,
// positional children and attributes.
TEST(XmlDocumentTest, SameItemInBothEncodingsGivesTheSameAnswers) {
    const std::string folder = std::string(TESSALOOM_TESTDATA) + "/xml/";
    XmlDocument utf8;
    XmlDocument gbk;
    ASSERT_TRUE(utf8.Load(ReadFile(folder + "item_utf8.xml")));
    ASSERT_TRUE(gbk.Load(ReadFile(folder + "item_gbk.xml")));
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"item_get_response/item/title", Gbk("女式长袖衬衫 春季新款")},
        {"item_get_response/item/desc", Gbk("<p>纯棉<img src=\"http://img.example/1.jpg\"/></p>")},
        {"item_get_response/item/skus/@2/price", "61.50"},
        {"item_get_response/item/skus/@1/properties_name", Gbk("1627207:28327:颜色分类:酒红色")},
        {"item_get_response/item/item_imgs/@1/url", "http://img.example/a.jpg"},
    };
    for (const auto& [path, expected] : answers) {
        EXPECT_EQ(utf8.GetText(path), expected) << path;
        EXPECT_EQ(gbk.GetText(path), expected) << path;
    }
    EXPECT_EQ(utf8.GetChildCount("item_get_response/item/skus"), 2);
    EXPECT_EQ(gbk.GetChildCount("item_get_response/item/skus"), 2);
    std::string list;
    EXPECT_TRUE(gbk.GetAttribute("item_get_response/item/skus", "list", list));
    EXPECT_EQ(list, "true");
}

TEST(XmlDocumentTest, OtherEncodingsConvertOnlyWhenAsked) {
    // The encoding is spelled "utf8", which is not converted by default; passing true as the
    // second argument converts it.
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf8\"?><a>中</a>";
    XmlDocument document;
    ASSERT_TRUE(document.Load(text));
    EXPECT_EQ(document.GetText("a"), "中");  // bytes unchanged
    ASSERT_TRUE(document.Load(text, true));
    EXPECT_EQ(document.GetText("a"), Gbk("中"));

    const std::string gb2312 =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>" + Gbk("中") + "</a>";
    // A GB2312 declaration with conversion switched on leaves the GBK bytes as they are.
    ASSERT_TRUE(document.Load(gb2312, true));
    EXPECT_EQ(document.GetText("a"), Gbk("中"));

    // A byte-order mark before the declaration, and bytes that are not UTF-8.
    ASSERT_TRUE(document.Load("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a>1</a>"));
    EXPECT_EQ(document.GetText("a"), "1");
    // Bytes that are not valid UTF-8 still load; only a non-empty result is required, not
    // particular bytes.
    ASSERT_TRUE(document.Load("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xFF\xC0</a>"));
    EXPECT_FALSE(document.GetText("a").empty());

    // Without a declaration nothing is converted, whatever the switch says.
    ASSERT_TRUE(document.Load("<a>中</a>", true));
    EXPECT_EQ(document.GetText("a"), "中");
}

// ---------------------------------------------------------------------------------------------
// Real gateway answers.

TEST(XmlDocumentTest, ReadsTheRealItemResponse) {
    // The real gateway answer must exist and load, since every assertion below depends on it.
    const std::string bytes = Reference("item_get_response_real.xml");
    ASSERT_FALSE(bytes.empty());
    XmlDocument document;
    ASSERT_TRUE(document.Load(bytes));
    EXPECT_EQ(document.RootName(), "item_get_response");
    EXPECT_EQ(document.GetText("item_get_response/item/title"),
              Gbk("秋款新特 帽子衬衫 戴帽子的女长袖衬衫2182#"));
    EXPECT_EQ(document.GetText("item_get_response/item/num"), "195");
    EXPECT_EQ(document.GetText("@1/@1/num_iid"), "12903878803");
    // Entity references such as "&amp;" are kept raw, as in the table case for entities.
    EXPECT_EQ(document.GetText("item_get_response/item/detail_url"),
              "http://item.taobao.com/item.htm?id=12903878803&amp;spm=2014.12129701.0.0");
    const std::string props = document.GetText("item_get_response/item/props_name");
    EXPECT_NE(props.find(Gbk("中长款(65cm&lt;衣长&le;80cm)")), std::string::npos);
    EXPECT_EQ(document.GetChildCount("item_get_response"), 1);
    EXPECT_EQ(document.ChildNames("item_get_response/item").front(), "cid");
    // A path that names no element answers "", without any error.
    EXPECT_EQ(document.GetText("@1/msg"), "");
    EXPECT_EQ(document.GetChildCount("item_get_response/item/skus"), 0);
}

TEST(XmlDocumentTest, ReadsTheRealErrorResponses) {
    // The sample file holds several answers, one per line, mixed with other lines.
    std::istringstream lines(Reference("error_response_samples.xml"));
    std::vector<std::string> samples;
    for (std::string line; std::getline(lines, line);) {
        // A trailing carriage return is dropped so that a file with CRLF line ends gives the same
        // sample lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("error_response>") != std::string::npos) samples.push_back(line);
    }
    ASSERT_EQ(samples.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"7", "App Call Limited"}, {"520", "Remote service error"}, {"25", "Invalid signature"}};
    XmlDocument document;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(document.Load(samples[i])) << samples[i];
        EXPECT_EQ(document.GetText("@1/code"), expected[i].first);
        EXPECT_EQ(document.GetText("@1/msg"), expected[i].second);
        EXPECT_EQ(document.GetText("error_response/code"), expected[i].first);
        // The same document is reloaded for each sample, so nothing from an earlier answer may
        // remain reachable.
        EXPECT_EQ(document.GetText("item_get_response/item/title"), "");
    }
    // The second answer is UTF-8 without a declaration: its bytes are kept as they came.
    ASSERT_TRUE(document.Load(samples[1]));
    EXPECT_EQ(document.GetText("@1/sub_msg"), "API调用远程连接错误");
}

// ---------------------------------------------------------------------------------------------
// CDATA placeholders.

LetterSource Letters(std::string sequence) {
    // The lambda owns its sequence and a mutable position and wraps around with the modulus; for
    // example Letters("AAAAABBBBB") gives A five times and then B five times, over and over.
    return [sequence = std::move(sequence), at = std::size_t{0}]() mutable {
        return sequence[at++ % sequence.size()];
    };
}

TEST(XmlDocumentTest, PlaceholderPrefixNeverOccursInTheInput) {
    // A prefix is "@" followed by five drawn letters. "@AAAAB" differs from "@AAAAA", so the first
    // candidate is taken.
    EXPECT_EQ(ChoosePlaceholderPrefix("<a>@AAAAB</a>", Letters("A")), "@AAAAA");
    // "@AAAAA" occurs in the input, so it is rejected and the next five letters give "@BBBBB".
    EXPECT_EQ(ChoosePlaceholderPrefix("<a>@AAAAA</a>", Letters("AAAAABBBBB")), "@BBBBB");
    // A source that can only spell a prefix already in the input makes the choice fail, which is
    // reported as an empty string.
    EXPECT_EQ(ChoosePlaceholderPrefix("<a>@AAAAA</a>", Letters("A")), "");

    // A text that looks like a placeholder stays text; the real section is still found.
    XmlNodeStore store;
    // The first two candidates, "@QQQQQ" and "@RRRRR", both occur in the input, yet the texts
    // shaped like placeholders must come back literally and the real section must still resolve.
    ASSERT_TRUE(XmlParser::Load(store,
                                "<r><a>@QQQQQ,1.</a><b><![CDATA[x]]></b><c>@RRRRR,7.</c></r>",
                                false, false, Letters("QQQQQRRRRRSSSSS")));
    XmlDocument document;
    // ReplaceStore lets the document answer paths over a store filled directly by XmlParser::Load.
    document.ReplaceStore(store);
    EXPECT_EQ(document.GetText("r/a"), "@QQQQQ,1.");
    EXPECT_EQ(document.GetText("r/b"), "x");
    EXPECT_EQ(document.GetText("r/c"), "@RRRRR,7.");
}

TEST(XmlDocumentTest, LoadFailsCleanlyWhenEveryPrefixIsTaken) {
    XmlNodeStore store;
    // The store is filled first so that the test can show a failed parse clears the old tree
    // instead of keeping it.
    ASSERT_TRUE(store.Load("<a>1</a>"));
    // Letters("A") can only produce "@AAAAA", which the input contains, so no placeholder prefix
    // is available and the load fails.
    EXPECT_FALSE(XmlParser::Load(store, "<a><![CDATA[1]]>@AAAAA</a>", false, false, Letters("A")));
    EXPECT_TRUE(store.Empty());
    EXPECT_EQ(store.Find("@1"), 0);
}

TEST(XmlDocumentTest, CdataEndIsFoundOnCharacterBoundaries) {
    // 81 5D is one GBK character whose second byte is "]": "]>" after it does not end the section.
    XmlDocument document;
    ASSERT_TRUE(document.Load("<a><![CDATA[\x81\x5D]>]]></a>"));
    EXPECT_EQ(document.GetText("a"), "\x81\x5D]>");
}

// ---------------------------------------------------------------------------------------------
// Editing and writing.

TEST(XmlDocumentTest, CreateRefusesUnwritableNames) {
    XmlDocument document;
    // Rejected names include the empty name, names starting with white space, "@", "<", "?" or
    // "!", and names containing a blank, "/" or ">".
    for (const char* name : {"", " a", "\ta", "\na", "@a", "<a", "a b", "a/b", "a>", "?a", "!a"}) {
        EXPECT_FALSE(document.Create(name)) << name;
    }
    // Each refused Create leaves the document empty.
    EXPECT_TRUE(document.Store().Empty());
    ASSERT_TRUE(document.Create("root"));
    EXPECT_EQ(document.RootName(), "root");
    // ToText always starts with a gb2312 declaration and writes an empty element as an open tag
    // followed by a close tag.
    EXPECT_EQ(document.ToText(), "<?xml version=\"1.0\" encoding=\"gb2312\"?><root></root>");
}

TEST(XmlDocumentTest, EditsWriteAndReadBack) {
    XmlDocument document;
    ASSERT_TRUE(document.Create("root"));
    // AddElement returns the new node's identifier; the root holds 1, so the first addition gets
    // 2.
    const int first = document.AddElement("root", "item", Gbk("标题"));
    // The value holds "<" and "&", which the written text further down stores in a CDATA section.
    const int second = document.AddElement("@1", "item", "<p>1 & 2</p>");
    const int third = document.AddElement("root", "gone");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(third, 4);
    EXPECT_GT(document.AddElement("root/gone", "child", "x"), 0);
    // A missing parent, an unwritable name, or a value containing the CDATA terminator each make
    // AddElement return 0 and add nothing.
    EXPECT_EQ(document.AddElement("root/missing", "child"), 0);
    EXPECT_EQ(document.AddElement("root", "bad name"), 0);
    EXPECT_EQ(document.AddElement("root", "v", "a]]>b"), 0);

    // A removed subtree frees its identifiers, and later insertions take them.
    EXPECT_TRUE(document.RemoveElement("root/gone"));
    // The removed node no longer exists, and an "@#" lookup of its identifier answers "".
    EXPECT_FALSE(document.Store().Node(third).has_value());
    EXPECT_EQ(document.GetText("@#" + std::to_string(third)), "");
    const int reused1 = document.AddElement("root", "sku", "a > b");
    const int reused2 = document.AddElement("root/sku", "price", "12.5");
    // The two freed identifiers, 4 and 5, are both reused, but which addition receives which is
    // not fixed.
    EXPECT_TRUE((reused1 == 4 || reused1 == 5) && (reused2 == 4 || reused2 == 5));
    EXPECT_NE(reused1, reused2);
    // With the freed identifiers used up, numbering continues after the highest one ever given, at
    // 6.
    EXPECT_EQ(document.AddElement("root", "last"), 6);

    EXPECT_TRUE(document.SetAttribute("root/item", "id", "7"));
    EXPECT_TRUE(document.SetAttribute("root/item", "note", Gbk("说明 一")));
    // Setting an existing attribute replaces its value and keeps its position, which is why "id"
    // is still listed first.
    EXPECT_TRUE(document.SetAttribute("root/item", "id", "8"));
    // A value containing a double quote cannot be written between double quotes, so it is refused.
    EXPECT_FALSE(document.SetAttribute("root/item", "q", "a\"b"));
    EXPECT_FALSE(document.SetAttribute("root/item", "bad name", "1"));
    EXPECT_TRUE(document.RenameAttribute("root/item", "note", "remark"));
    // Renaming onto a name already present on the element is refused, as is renaming a missing
    // attribute.
    EXPECT_FALSE(document.RenameAttribute("root/item", "remark", "id"));
    EXPECT_FALSE(document.RenameAttribute("root/item", "missing", "x"));
    EXPECT_TRUE(document.SetAttribute("root/@2", "drop", "1"));
    EXPECT_TRUE(document.RemoveAttribute("root/@2", "drop"));
    // A second removal of the same attribute fails because it is already gone.
    EXPECT_FALSE(document.RemoveAttribute("root/@2", "drop"));
    EXPECT_EQ(document.AttributeNames("root/item"), (std::vector<std::string>{"id", "remark"}));
    EXPECT_TRUE(document.SetName("root/last", "tail"));
    EXPECT_TRUE(document.SetValue("root/tail", " spaced "));
    EXPECT_FALSE(document.SetName("root/tail", "@x"));

    EXPECT_EQ(document.ChildNames("root"),
              (std::vector<std::string>{"item", "item", "sku", "tail"}));
    // Swapping works only between two distinct siblings; a node with itself or with a node under
    // another parent is refused.
    EXPECT_TRUE(document.SwapWithSibling(first, second));
    EXPECT_FALSE(document.SwapWithSibling(first, first));
    EXPECT_FALSE(document.SwapWithSibling(first, document.Store().Find("root/sku/price")));
    // After the swap, the first added item is the root's second child.
    EXPECT_EQ(document.PathOf(first), "@1/@2");
    EXPECT_EQ(document.PathOf(document.Store().Find("root/sku/price")), "@1/@3/@1");
    EXPECT_EQ(document.PathOf(99), "");

    const std::string text = document.ToText();
    // Values that need escaping are written as CDATA and plain values as they are, attributes keep
    // their order, and a value on an element that has children is written before those children.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"gb2312\"?><root>"
              "<item><![CDATA[<p>1 & 2</p>]]></item>"
              "<item id=\"8\" remark=\"" +
                  Gbk("说明 一") + "\">" + Gbk("标题") +
                  "</item>"
                  "<sku><![CDATA[a > b]]><price>12.5</price></sku>"
                  "<tail> spaced </tail></root>");

    XmlDocument reloaded;
    ASSERT_TRUE(reloaded.Load(text));
    // Writing the reloaded document reproduces the same text, so a load followed by a write
    // changes nothing.
    EXPECT_EQ(reloaded.ToText(), text);
    EXPECT_EQ(reloaded.GetText("root/@2"), Gbk("标题"));
    EXPECT_EQ(reloaded.GetText("root/item"), "<p>1 & 2</p>");
    EXPECT_EQ(reloaded.GetText("root/sku"), "a > b");
    EXPECT_EQ(reloaded.GetText("root/tail"), " spaced ");

    // Removing the document element leaves an empty document.
    EXPECT_TRUE(reloaded.RemoveElement("@1"));
    // Removing "@1", the root, empties the store, and the written text is then the declaration
    // alone.
    EXPECT_TRUE(reloaded.Store().Empty());
    EXPECT_EQ(reloaded.ToText(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>");
}

TEST(XmlDocumentTest, LoadedDocumentWritesAndReadsBack) {
    XmlDocument document;
    ASSERT_TRUE(document.Load(Reference("item_get_response_real.xml")));
    // A value edited in a loaded real document must survive a write and a reload while other
    // values stay the same.
    ASSERT_TRUE(document.SetValue("item_get_response/item/num", "200"));
    const std::string text = document.ToText();
    XmlDocument reloaded;
    ASSERT_TRUE(reloaded.Load(text));
    EXPECT_EQ(reloaded.ToText(), text);
    EXPECT_EQ(reloaded.GetText("item_get_response/item/num"), "200");
    EXPECT_EQ(reloaded.GetText("item_get_response/item/title"),
              document.GetText("item_get_response/item/title"));
}

TEST(XmlDocumentTest, SaveToFileReplacesTheFileWhole) {
    const auto folder = std::filesystem::path(TESSALOOM_BINARY_DIR) / "xml_document_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "saved.xml").string();
    {
        std::ofstream old(target, std::ios::binary);
        // The old content is longer than the new text, so any leftover tail would show up in the
        // comparison below.
        old << "old content that is longer than the new one";
    }
    XmlDocument document;
    ASSERT_TRUE(document.Create("a"));
    document.AddElement("a", "b", "1");
    ASSERT_TRUE(document.SaveToFile(target));
    EXPECT_EQ(ReadFile(target), document.ToText());
    // No temporary file is left next to the target after a successful save.
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));

    const std::string nowhere = (folder / "missing" / "saved.xml").string();
    // Saving into a folder that does not exist fails, and the folder is not created.
    EXPECT_FALSE(document.SaveToFile(nowhere));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------------------------
// Hostile and broken input: no crash, no hang, no stack exhaustion.

TEST(XmlDocumentTest, TruncatedAndBinaryInputNeverCrash) {
    const std::string real = Reference("item_get_response_real.xml");
    XmlDocument document;
    // Every prefix of the real answer is loaded, from 0 bytes up to the whole file; results are
    // not checked, and only completion of each load and lookup is required.
    for (std::size_t cut = 0; cut <= real.size(); ++cut) {
        document.Load(std::string_view(real).substr(0, cut));
        document.GetText("item_get_response/item/title");
        document.GetChildCount("@1/@1");
    }
    // A fixed seed makes the random inputs the same on every run.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    // Markup characters, the letters of "CDATA", "@" and two GBK lead bytes make broken markup
    // more likely than uniform bytes would.
    const std::string alphabet = "<>/=\"! ?[]CDATA@\r\n\x81\xA1x";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string junk;
        for (int i = 0; i < 64; ++i) {
            // Odd rounds use any byte value and even rounds use only the alphabet.
            junk.push_back(round % 2 ? static_cast<char>(byte(random)) : alphabet[pick(random)]);
        }
        if (document.Load(junk)) document.ToText();
        document.GetText("@1/@1");
        document.GetText("@#1/@#2");
    }
    // The length is given explicitly because the text contains a NUL byte; NUL and high bytes are
    // kept in the value.
    EXPECT_TRUE(document.Load(std::string("<a>\xFF\xFE\x81\x00\x7F</a>", 12)));
    EXPECT_EQ(document.GetText("a"), std::string("\xFF\xFE\x81\x00\x7F", 5));
}

TEST(XmlDocumentTest, DeepNestingUsesNoRecursion) {
    // Nesting this deep would exhaust the stack for recursive parsing, writing or path walking.
    constexpr int kDepth = 200000;
    std::string text;
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < kDepth; ++i) text += "</e>";

    XmlDocument document;
    ASSERT_TRUE(document.Load(text));
    // The innermost element completes first and gets identifier 1, so the outermost one gets
    // kDepth.
    EXPECT_EQ(document.Store().Root(), kDepth);
    EXPECT_EQ(document.GetText("@#1"), "x");
    const std::string deepest = document.Store().PathOf(1);
    // The path is "@1" followed by "/@1" for each deeper level: 2 + 3 × 199999 characters.
    EXPECT_EQ(deepest.size(), 2 + 3u * (kDepth - 1));
    EXPECT_EQ(document.GetText(deepest), "x");

    const std::string written = document.ToText();
    XmlDocument reloaded;
    ASSERT_TRUE(reloaded.Load(written));
    EXPECT_EQ(reloaded.GetText(deepest), "x");
    ASSERT_TRUE(reloaded.RemoveElement("@1/@1"));
    EXPECT_EQ(reloaded.GetChildCount("@1"), 0);
    // Removing the root's only child frees every identifier below the root, so the next addition
    // gets 1.
    EXPECT_EQ(reloaded.AddElement("@1", "n"), 1);  // freed identifiers are reused

    // Never closed: every element is dropped.
    std::string open;
    for (int i = 0; i < kDepth; ++i) open += "<e>";
    // Elements that never close are dropped, while the load still reports success with an empty
    // store.
    ASSERT_TRUE(document.Load(open));
    EXPECT_TRUE(document.Store().Empty());
}

TEST(XmlDocumentTest, LargeAndHostileBodiesLoad) {
    // 50 MB of element text, with a CDATA section and a declaration to convert.
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><big>";
    // 50u << 20 is 52,428,800 bytes of text in one element.
    body.append(50u << 20, 'x');
    body += "</big><c><![CDATA[<tail>]]></c></r>";
    XmlDocument document;
    ASSERT_TRUE(document.Load(body));
    EXPECT_EQ(document.GetText("r/big").size(), 50u << 20);
    EXPECT_EQ(document.GetText("r/c"), "<tail>");

    // Many small elements.
    std::string many = "<r>";
    for (int i = 0; i < 200000; ++i) many += "<i a=\"1\">v</i>";
    many += "</r>";
    ASSERT_TRUE(document.Load(many));
    EXPECT_EQ(document.GetChildCount("r"), 200000);
    EXPECT_EQ(document.GetText("r/@200000"), "v");

    // A tag made of blanks and equals signs, and a tag of a million blanks.
    std::string equals = "<a x";
    // A million " = " pieces follow the name "x".
    for (int i = 0; i < 1000000; ++i) equals += " = ";
    equals += "1/>";
    ASSERT_TRUE(document.Load(equals));
    std::string value;
    EXPECT_TRUE(document.GetAttribute("a", "x", value));
    // The blanks around each "=" are collapsed and the value begins after the first "=", leaving
    // 999,999 equals signs followed by "1".
    EXPECT_EQ(value, std::string(999999, '=') + "1");  // after the first "="
    // A start tag padded with 1 MiB of blanks must still yield the name "a".
    std::string blanks = "<a" + std::string(1u << 20, ' ') + "/>";
    ASSERT_TRUE(document.Load(blanks));
    EXPECT_EQ(document.RootName(), "a");

    // Many "@" + capitals: the prefix check stays one pass.
    std::string ats = "<a>";
    // Each piece is "@ABCD" plus one capital, so many candidate prefixes occur in the input before
    // the CDATA section.
    for (int i = 0; i < 200000; ++i)
        ats += "@ABCD" + std::string(1, static_cast<char>('A' + i % 26));
    ats += "<![CDATA[1]]></a>";
    ASSERT_TRUE(document.Load(ats));
    EXPECT_EQ(document.GetText("a"), "1");
}

TEST(XmlDocumentTest, WorkersLoadTheirOwnDocumentsConcurrently) {
    const std::string text = Reference("item_get_response_real.xml");
    std::vector<std::thread> workers;
    std::vector<int> failures(4, 0);
    for (int w = 0; w < 4; ++w) {
        // Each worker owns its document and alternates a CDATA document with the real answer, so
        // one document is reloaded between the two kinds of input.
        workers.emplace_back([&, w] {
            XmlDocument document;
            for (int i = 0; i < 100; ++i) {
                const std::string cdata = "<a><![CDATA[<" + std::to_string(i) + ">]]></a>";
                if (!document.Load(cdata) ||
                    document.GetText("a") != "<" + std::to_string(i) + ">") {
                    ++failures[w];
                }
                if (!document.Load(text) || document.GetText("@1/@1/num") != "195") ++failures[w];
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // Each worker counts its own failures in its own slot, so the vector is only read after all
    // threads have joined.
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tessaloom
