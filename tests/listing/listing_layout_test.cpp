// Extraction of item rows from one listing page: the listing area, the four layouts and their
// group tables, prices paired by position, and pages that are broken in various ways.
#include "listing/listing_layout.h"

#include <gtest/gtest.h>

#include <random>

#include "support/gbk_text.h"
#include "support/page_text.h"

namespace tessaloom {
namespace {

// A page around the given items: the sort bar, the items, the page jump.
std::string Page(const std::string& items) {
    // The sort bar text "排序" and the page jump "到第" are the markers ListingArea cuts between, so
    // items placed here fall inside the listing area.
    return Gbk("<html><body>共搜索到<span>3</span>个符合条件的商品。<div>排序：人气</div>\n") +
           items + Gbk("<div>到第<input>页</div></body></html>");
}

// Expected results for one page. The layout is only checked when matched is true; unmatched cases
// give Ordinary as a filler.
struct ExtractCase {
    const char* name;
    std::string page;
    bool matched;
    ListingLayout layout;
    std::vector<ItemRow> rows;
};

std::string Addr(const std::string& id) { return "http://item.test/item.htm?id=" + id; }

std::vector<ExtractCase> Cases() {
    // The cases pin each layout's quirks. Ordinary links need "&" after the id, and their tag and
    // "id=" match in any letter case. Shop street needs two blanks before href. New mall takes the
    // id up to the first "&" and gives no row without one. Prices pair with names by position,
    // even for skipped links.
    return {
        {"ordinary",
         Page("<a target=\"_blank\" href=\"http://item.test/item.htm?id=11&spm=1\" "
              "class=\"permalink\" style=\"\">\n" +
              Gbk("男装 T恤") +
              "\n      </a>\n<s>&yen;</s><strong>19.90</strong>\n"
              "<A TARGET=\"_blank\" href=\"http://x/item.htm?ID=12&a=b\" class=\"permalink\" "
              "style=\"\">\nSecond\n</a><s>&yen;</s><strong>5.00</strong>\n"),
         true,
         ListingLayout::Ordinary,
         {{Gbk("男装 T恤"), "19.90", Addr("11"), "11"}, {"Second", "5.00", Addr("12"), "12"}}},
        {"ordinary link without & gives no row",
         Page("<a target=\"_blank\" href=\"http://x/item.htm?id=11\" class=\"permalink\" "
              "style=\"\">\nNo amp\n</a><s>&yen;</s><strong>1</strong>\n"
              "<a target=\"_blank\" href=\"http://x/item.htm?id=13&x\" class=\"permalink\" "
              "style=\"\">\nWith amp\n</a><s>&yen;</s><strong>2</strong>\n"),
         true,
         ListingLayout::Ordinary,
         // the price of the skipped item still counts: prices pair by match position
         {{"With amp", "2", Addr("13"), "13"}}},
        {"wangpu",
         Page("<a class=\"item-name\" href=\"http://x/item.htm?id=21\" target=\"_blank\">" +
              Gbk("女包") + "</a><span class=\"c-price\">88.00</span>\n"),
         true,
         ListingLayout::Wangpu,
         {{Gbk("女包"), "88.00", Addr("21"), "21"}}},
        {"shop street: title attribute and the number after id=",
         Page("<a title=\"" + Gbk("街上的宝贝") +
              "\"  href=\"http://x/item.htm?id=31\" target=\"_blank\"><img></a>" +
              Gbk("<strong>12.50 元</strong>")),
         true,
         ListingLayout::ShopStreet,
         {{Gbk("街上的宝贝"), "12.50", Addr("31"), "31"}}},
        {"shop street needs two blanks before href",
         Page("<a title=\"one\" href=\"http://x/item.htm?id=31\" target=\"_blank\">"),
         false,
         ListingLayout::Ordinary,
         {}},
        {"new mall: the number up to the first &, none without &",
         Page("<a class=\"item-name\" data-x=\"1\" href=\"http://m/item.htm?id=41&rn=9\" "
              "target=\"_blank\">Mall one</a><span class=\"c-price\">1.00</span>\n"
              "<a class=\"item-name\" data-x=\"2\" href=\"http://m/item.htm?id=42\" "
              "target=\"_blank\">Mall two</a><span class=\"c-price\">2.00</span>\n"),
         true,
         ListingLayout::NewTmall,
         {{"Mall one", "1.00", Addr("41"), "41"}}},
        {"six items and four prices: the last two without price",
         Page([] {
             // Six wangpu items, only the first four followed by a price. Pairing by position
             // gives T5 and T6 an empty price rather than shifting prices.
             std::string items;
             for (int i = 1; i <= 6; ++i) {
                 items +=
                     "<a class=\"item-name\" href=\"http://x/item.htm?id=" + std::to_string(i) +
                     "\" target=\"_blank\">T" + std::to_string(i) + "</a>";
                 if (i <= 4) items += "<span class=\"c-price\">" + std::to_string(i) + "</span>";
             }
             return items;
         }()),
         true,
         ListingLayout::Wangpu,
         {{"T1", "1", Addr("1"), "1"},
          {"T2", "2", Addr("2"), "2"},
          {"T3", "3", Addr("3"), "3"},
          {"T4", "4", Addr("4"), "4"},
          {"T5", "", Addr("5"), "5"},
          {"T6", "", Addr("6"), "6"}}},
        {"items before the sort bar are outside the listing area",
         "<a class=\"item-name\" href=\"http://x/item.htm?id=1\" target=\"_blank\">Out</a>" +
             Page(""),
         false,
         ListingLayout::Ordinary,
         {}},
        {"no page jump: no listing area even with items",
         Gbk("排序") + "<a class=\"item-name\" href=\"http://x/item.htm?id=1\" "
                       "target=\"_blank\">T</a>",
         false,
         ListingLayout::Ordinary,
         {}},
        {"no sort bar: the listing area starts at the top",
         "<a class=\"item-name\" href=\"http://x/item.htm?id=5\" target=\"_blank\">T</a>" +
             Gbk("到第"),
         true,
         ListingLayout::Wangpu,
         {{"T", "", Addr("5"), "5"}}},
        {"no layout",
         Page("<p><a href=\"http://x/item.htm?id=1\">T</a></p>"),
         false,
         ListingLayout::Ordinary,
         {}},
        {"empty", "", false, ListingLayout::Ordinary, {}},
    };
}

// One extractor serves every case, so results must not depend on what earlier pages held.
TEST(ListingExtractTest, LayoutsAndGroupTables) {
    ListingExtractor extractor;
    for (const ExtractCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const ListingPageRows found = extractor.Extract(c.page, "item.test");
        EXPECT_EQ(found.matched, c.matched);
        if (c.matched) {
            EXPECT_EQ(ListingLayoutName(found.layout), ListingLayoutName(c.layout));
        }
        EXPECT_EQ(found.rows, c.rows);
    }
}

TEST(ListingExtractTest, ListingAreaMarkersWorkOnCharacters) {
    const std::string sort = Gbk("排序");
    const std::string jump = Gbk("到第");
    // The area runs from after the sort bar to before the page jump. Without a sort bar it starts
    // at the top; without a page jump it is empty.
    EXPECT_EQ(ListingArea("a" + sort + "middle" + jump + "tail"), "middle");
    EXPECT_EQ(ListingArea("whole" + jump), "whole");
    EXPECT_EQ(ListingArea("a" + sort + "no jump"), "");
    // "九判虍" holds the bytes of "排序" from the second byte of "九" on: no sort bar there.
    const std::string straddling = Gbk("九判虍");
    // The search moves over whole GBK characters, so the marker's bytes straddling a character
    // boundary do not count, and the area starts at the top.
    EXPECT_EQ(ListingArea(straddling + "body" + jump), straddling + "body");
}

TEST(ListingExtractTest, BinaryAndHugePagesEndWithoutRowsOrCrash) {
    ListingExtractor extractor;
    // A fixed seed makes the 256 KiB of random bytes the same on every run.
    std::mt19937 random(7);
    std::string binary(256 * 1024, '\0');
    for (char& byte : binary) byte = static_cast<char>(random());
    EXPECT_TRUE(extractor.Extract(PageText(binary), "item.test").rows.empty());

    // A huge page with no closing quote: the lazy groups run to the end of the area.
    std::string huge = Gbk("排序") + "<a class=\"item-name\" href=\"" +
                       std::string(4 * 1024 * 1024, 'x') + Gbk("到第");
    // The 4 MiB stretch with no closing quote must end with no rows rather than a crash.
    EXPECT_TRUE(extractor.Extract(huge, "item.test").rows.empty());

    // Many items: every one of them is found, in page order.
    std::string items;
    // 5000 well-formed items: all must be found, and the last row's id "4999" shows page order is
    // kept.
    for (int i = 0; i < 5000; ++i) {
        items += "<a class=\"item-name\" href=\"http://x/item.htm?id=" + std::to_string(i) +
                 "\" target=\"_blank\">T</a><span class=\"c-price\">1</span>\n";
    }
    const ListingPageRows found = extractor.Extract(Page(items), "item.test");
    ASSERT_EQ(found.rows.size(), 5000u);
    EXPECT_EQ(found.rows.back().id, "4999");
}

TEST(ListingExtractTest, APatternThatGivesUpCountsAsNoMatchAndSaysSo) {
    // Mall items, then a tail of links that never close with "</a>": the mall pattern's lazy
    // groups try every combination of them, and the matcher gives up there. What it found
    // before that is not taken for the whole page.
    std::string items;
    for (int i = 1; i <= 3; ++i) {
        items +=
            "<a class=\"item-name\" data-x=\"1\" href=\"http://m/item.htm?id=" + std::to_string(i) +
            "&rn=1\" target=\"_blank\">T</a>";
    }
    // Each of the 5000 fragments opens a link attribute but none closes with "</a>", which is what
    // drives the mall pattern to its limit.
    std::string tail = "<a class=\"item-name\" x";
    for (int i = 0; i < 5000; ++i) tail += " href=\"id=x\" target=\"_blank\">";
    ListingExtractor extractor;
    const ListingPageRows hostile = extractor.Extract(Page(items + tail), "item.test");
    // On hitting the limit the extractor reports it, does not count the page as matched, and drops
    // the three rows it had already found.
    EXPECT_TRUE(hostile.limitHit);
    EXPECT_FALSE(hostile.matched);
    EXPECT_TRUE(hostile.rows.empty());

    // The same items without the tail, on the same extractor: no limit, all three rows, so the
    // earlier failure leaves nothing behind.
    const ListingPageRows ordinary = extractor.Extract(Page(items), "item.test");
    EXPECT_FALSE(ordinary.limitHit);
    EXPECT_EQ(ordinary.rows.size(), 3u);
}

}  // namespace
}  // namespace tessaloom
