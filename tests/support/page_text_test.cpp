#include "support/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

TEST(TextBetween, Markers) {
    struct Case {
        std::string text, start, end;
        long position;
        bool caseSensitive;
        std::string expected;
    };
    const std::string quoteWord = "#" + Gbk("引号");
    const Case cases[] = {
        {"<title>Shop</title>", "<title>", "</title>", 1, false, "Shop"},
        {"<TITLE>Shop</Title>", "<title>", "</title>", 1, false, "Shop"},
        {"<TITLE>Shop</Title>", "<title>", "</title>", 1, true, ""},
        {"itemId:\"123\",x", "itemId:" + quoteWord, quoteWord + ",", 1, false, "123"},
        {"no start here", "<b>", "</b>", 1, false, ""},
        {"<b>no end", "<b>", "</b>", 1, false, ""},
        {"http://shop.example.com/x", "http://", "/", 1, false, "shop.example.com"},
        {"http://shop.example.com", "http://", "/", 1, false, ""},
        // The start position is used for both searches: the end marker is looked for from
        // position 3 of the text after the start marker, so the first "]" is passed over.
        {"ab[x]yz]q", "[", "]", 3, false, "x]yz"},
        {"[a]b[c]", "[", "]", 2, false, "c"},
        {"abc", "[", "]", 0, false, ""},
        {"[a]", "[", "]", 0, false, "a"},  // below 1 counts as 1
        {"&scid=42&x=1", "&scid=", "&", 1, false, "42"},
        {"?scid=42", "&scid=", "&", 1, false, ""},
        {"&catId=7", "&catId=", "&", 1, false, ""},  // last parameter: no end marker
        {"[a]", "", "]", 1, false, "[a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.position, c.caseSensitive), c.expected)
            << c.text << " " << c.start << " " << c.end;
    }
}

TEST(TextBetween, WorksOnCharacters) {
    // "A1 B0" occurs inside 啊啊 (B0 A1 B0 A1) across the boundary only.
    const std::string text = Gbk("啊啊") + "<b>" + Gbk("价格") + "</b>";
    EXPECT_EQ(TextBetween(text, "\xA1\xB0", "</b>"), "");
    EXPECT_EQ(TextBetween(text, "<B>", "</B>"), Gbk("价格"));
    const std::string page = Gbk("共搜索到<span>120</span>个符合条件的商品。");
    EXPECT_EQ(TextBetween(page, Gbk("共搜索到<span>"), Gbk("</span>个符合条件的商品。")), "120");
}

TEST(TextAfterLast, TextAfterTheLastMarker) {
    EXPECT_EQ(TextAfterLast("1/23", "/"), "23");
    EXPECT_EQ(TextAfterLast("a/b/c", "/"), "c");
    EXPECT_EQ(TextAfterLast("a/b/", "/"), "");
    EXPECT_EQ(TextAfterLast("23", "/"), "");
    EXPECT_EQ(TextAfterLast("\x81\x2F"
                            "A",
                            "/"),
              "A");  // 81 2F is no pair: "/" stands alone
}

TEST(PageText, ZeroBytesBecomeBlanks) {
    const std::string bytes("a\0b\0\0c", 6);
    EXPECT_EQ(PageText(bytes), "a b  c");
    EXPECT_EQ(PageText(""), "");
    EXPECT_EQ(PageText(Gbk("中文")), Gbk("中文"));
    EXPECT_EQ(PageText(std::string("\xFF\0\xD6", 3) + "," + Gbk("中")), "? ?," + Gbk("中"));
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

TEST(DecodeHtmlReferences, NamedAndNumericReferences) {
    const std::pair<std::string, std::string> cases[] = {
        {"A&amp;B", "A&B"},
        {"&lt;b&gt; &quot;x&quot; it&#39;s &apos;", "<b> \"x\" it's '"},
        {"&#20013;&#x6587;&#X6587;", "中文文"},
        {"a&amp;amp;b", "a&amp;b"},  // one level only
        {"&unknown; & &amp &#; &#x; &#xZZ; &#12345678;",
         "&unknown; & &amp &#; &#x; &#xZZ; &#12345678;"},
        {"&#1;&#x7F;&#55296;", "&#1;&#x7F;&#55296;"},  // control characters, a surrogate
        {"&#x1F600;", "&#x1F600;"},                    // nothing in GBK for it
        {"&nbsp;x", " x"},
        {"没有引用", "没有引用"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(DecodeHtmlReferences(Gbk(text)), Gbk(decoded)) << text;
    }
}

}  // namespace
}  // namespace tessaloom
