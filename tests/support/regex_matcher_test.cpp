#include "support/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// The description patterns of the picture step.
const char kPictureTag[] = "<IMG .*?\"http://(.*?)\".*?>";
const char kBackground[] = "background=\"\"http://(.*?)\"\"";
const char kChinese[] = "([\\u4e00-\\u9fa5])";

std::vector<std::string> Groups(RegexMatcher& matcher, std::string_view text, int group = 1) {
    std::vector<std::string> out;
    const int count = matcher.Execute(text);
    EXPECT_EQ(count, matcher.GetCount());
    for (int i = 1; i <= count; ++i) out.push_back(matcher.GetSubMatch(i, group));
    return out;
}

using Strings = std::vector<std::string>;

TEST(RegexMatcher, PictureTagPattern) {
    RegexMatcher m;
    ASSERT_TRUE(m.Create(kPictureTag));
    struct Case {
        std::string text;
        Strings expected;
    };
    const Case cases[] = {
        {"<img src=\"http://a.com/1.jpg\">", {"a.com/1.jpg"}},
        {"<IMG alt=\"x\" src=\"http://a.com/1.jpg\" width=1>", {"a.com/1.jpg"}},
        // Two tags on one line: in order, each group ends at the first quote after http://.
        {"<img src=\"http://a.com/1.jpg\" a=\"b\"><p>x</p><img src=\"http://b.com/2.gif\">",
         {"a.com/1.jpg", "b.com/2.gif"}},
        // Split over two lines: the dot does not cross the line feed.
        {"<img\nsrc=\"http://a.com/1.jpg\">", {}},
        {"<img src=\n\"http://a.com/1.jpg\">", {}},
        // A carriage return alone is an ordinary character for the dot.
        {"<img alt=\"\"\r src=\"http://a.com/3.jpg\">", {"a.com/3.jpg"}},
        {Gbk("<img src=\"http://a.com/图片.jpg\">"), {Gbk("a.com/图片.jpg")}},
        {"no pictures here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Groups(m, c.text), c.expected) << c.text;
}

TEST(RegexMatcher, BackgroundAndChinesePatterns) {
    RegexMatcher background;
    ASSERT_TRUE(background.Create(kBackground));
    EXPECT_EQ(Groups(background, "<td background=\"\"http://p.com/bg.gif\"\" x>"),
              Strings{"p.com/bg.gif"});
    EXPECT_EQ(Groups(background, "<td background=\"http://p.com/bg.gif\">"), Strings{});

    RegexMatcher chinese;
    ASSERT_TRUE(chinese.Create(kChinese));
    // Three Chinese characters among ASCII letters: three matches of two GBK bytes each.
    EXPECT_EQ(Groups(chinese, Gbk("ab图x片yz名")), (Strings{Gbk("图"), Gbk("片"), Gbk("名")}));
    EXPECT_EQ(chinese.GetSubMatchCount(), 1);
    // Full-width punctuation lies outside the range.
    EXPECT_EQ(Groups(chinese, Gbk("，。ａ")), Strings{});
    EXPECT_EQ(chinese.GetSubMatchCount(), 0);
    // A broken byte before a character costs nothing after it.
    EXPECT_EQ(Groups(chinese, "\xFF" + Gbk("中")), Strings{Gbk("中")});
}

TEST(RegexMatcher, Options) {
    RegexMatcher m;
    ASSERT_TRUE(m.Create(kPictureTag, false));
    EXPECT_EQ(m.Execute("<img src=\"http://a/1.jpg\">"), 0);
    EXPECT_EQ(m.Execute("<IMG src=\"http://a/1.jpg\">"), 1);

    ASSERT_TRUE(m.Create("^b", true, true));
    EXPECT_EQ(m.Execute("a\nb\nb"), 2);
    ASSERT_TRUE(m.Create("^b", true, false));
    EXPECT_EQ(m.Execute("a\nb\nb"), 0);
    ASSERT_TRUE(m.Create("b$", true, false));
    EXPECT_EQ(m.Execute("ab\n"), 0);
    ASSERT_TRUE(m.Create("b$", true, true));
    EXPECT_EQ(m.Execute("ab\nb"), 2);

    ASSERT_TRUE(m.Create("b", true, true, false));  // not global: one match at most
    EXPECT_EQ(m.Execute("abcb"), 1);

    ASSERT_TRUE(m.Create("\\x41(\\u0042)"));  // two-digit \x, four-digit \u
    EXPECT_EQ(m.Execute("xaby"), 1);
    EXPECT_EQ(m.GetMatchText(1), "ab");
    EXPECT_EQ(m.GetSubMatch(1, 1), "b");
}

TEST(RegexMatcher, EmptyMatchesMoveOnOneCharacter) {
    RegexMatcher m;
    ASSERT_TRUE(m.Create("a*"));
    EXPECT_EQ(Groups(m, "baaa", 0), (Strings{"", "aaa", ""}));
    ASSERT_TRUE(m.Create("x*"));
    EXPECT_EQ(Groups(m, Gbk("中文"), 0), (Strings{"", "", ""}));  // one per character
    EXPECT_EQ(m.Execute(""), 1);
}

TEST(RegexMatcher, CreateExecuteAndReads) {
    RegexMatcher m;
    EXPECT_EQ(m.GetPattern(), "");
    EXPECT_EQ(m.Execute("abc"), 0);  // no pattern yet
    ASSERT_TRUE(m.Create(Gbk("(价)(x)?")));
    EXPECT_EQ(m.GetPattern(), Gbk("(价)(x)?"));
    EXPECT_EQ(m.Execute(Gbk("价格价x")), 2);
    EXPECT_EQ(m.GetSubMatchCount(), 2);
    EXPECT_EQ(m.GetSubMatch(1, 2), "");  // group did not take part
    EXPECT_EQ(m.GetSubMatch(2, 2), "x");
    EXPECT_EQ(m.GetMatchText(2), Gbk("价x"));
    EXPECT_EQ(m.GetSubMatch(3, 1), "");  // outside the results: empty, no crash
    EXPECT_EQ(m.GetSubMatch(1, 9), "");
    EXPECT_EQ(m.GetMatchText(0), "");

    // A new pattern forgets the matches.
    ASSERT_TRUE(m.Create("z"));
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.GetSubMatch(1, 1), "");

    // An invalid pattern leaves no pattern behind.
    EXPECT_FALSE(m.Create("(unclosed"));
    EXPECT_EQ(m.GetPattern(), "");
    EXPECT_EQ(m.Execute("unclosed"), 0);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_FALSE(m.LimitHit());
    EXPECT_EQ(m.Replace("abc", "x"), "abc");
}

TEST(RegexMatcher, CopiesShareMatchesUntilTheyExecute) {
    RegexMatcher first;
    ASSERT_TRUE(first.Create(kChinese));
    ASSERT_EQ(first.Execute(Gbk("一二")), 2);
    RegexMatcher copy(first);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetSubMatch(2, 1), Gbk("二"));
    EXPECT_EQ(copy.GetPattern(), kChinese);

    EXPECT_EQ(copy.Execute(Gbk("三")), 1);  // the copy's new list; the first keeps its own
    EXPECT_EQ(first.GetCount(), 2);
    EXPECT_EQ(first.GetSubMatch(1, 1), Gbk("一"));

    RegexMatcher assigned;
    assigned = first;
    ASSERT_TRUE(first.Create("x"));  // a new pattern for the first only
    EXPECT_EQ(assigned.GetPattern(), kChinese);
    EXPECT_EQ(assigned.GetCount(), 2);
    EXPECT_EQ(assigned.Execute(Gbk("四五六")), 3);
}

TEST(RegexMatcher, Replace) {
    RegexMatcher m;
    ASSERT_TRUE(m.Create(kPictureTag));
    EXPECT_EQ(m.Replace("<img src=\"http://a/1.jpg\"> and <IMG src=\"http://b/2.jpg\">", "[$1]"),
              "[a/1.jpg] and [b/2.jpg]");
    ASSERT_TRUE(m.Create("b", true, true, false));
    EXPECT_EQ(m.Replace("abcb", "<$&$$>"), "a<b$>cb");
    ASSERT_TRUE(m.Create(kChinese));
    EXPECT_EQ(m.Replace(Gbk("a中b文"), Gbk("字")), Gbk("a字b字"));
    EXPECT_EQ(m.Replace("abc", "$9"), "abc");  // no match: text unchanged
}

// The listing pages' item and price patterns, as the scraper writes them.
struct Layout {
    const char* name;
    std::string item;
    std::string price;
};
const Layout kLayouts[] = {
    {"ordinary",
     "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n\\s*</a>",
     "&yen;</s><strong>(.*?)</strong>\n"},
    {"wangpu", "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>"},
    {"shopstreet", "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
     Gbk("<strong>(.*?) 元</strong>")},
    {"newtmall", "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>"},
};

using Found = std::vector<std::vector<std::string>>;

Found FindAll(const std::string& pattern, std::string_view text, bool* limitHit = nullptr) {
    BytePattern p;
    EXPECT_TRUE(p.Compile(pattern)) << pattern;
    Found found = p.FindAll(text);
    if (limitHit != nullptr) *limitHit = p.LimitHit();
    return found;
}

TEST(BytePattern, ListingLayouts) {
    const std::string ordinary =
        "<A TARGET=\"_blank\" href=\"http://item.x/item.htm?id=11&a=1\" class=\"permalink\" "
        "style=\"\">\n" +
        Gbk("连衣裙") +
        "\n   \r\n  </a><em>&yen;</s><strong>99.00</strong>\n"
        "<a target=\"_blank\" href=\"http://item.x/item.htm?id=12\" class=\"permalink\" "
        "style=\"\">\nTwo\n</a>&yen;</s><strong>5</strong>\n";
    Found items = FindAll(kLayouts[0].item, ordinary);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0][1], "http://item.x/item.htm?id=11&a=1");
    EXPECT_EQ(items[0][2], Gbk("连衣裙"));
    EXPECT_EQ(items[1][2], "Two");
    Found prices = FindAll(kLayouts[0].price, ordinary);
    ASSERT_EQ(prices.size(), 2u);
    EXPECT_EQ(prices[0][0], "&yen;</s><strong>99.00</strong>\n");
    EXPECT_EQ(prices[0][1], "99.00");

    // The dot takes line feeds too: a title over two lines.
    const std::string wangpu =
        "<a class=\"item-name\" href=\"http://item.x/item.htm?spm=1&id=21\" target=\"_blank\">"
        "Line one\nline two</a><span class=\"c-price\">9.90 </span>";
    items = FindAll(kLayouts[1].item, wangpu);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][1], "21");
    EXPECT_EQ(items[0][2], "Line one\nline two");
    EXPECT_EQ(FindAll(kLayouts[1].price, wangpu)[0][1], "9.90 ");
    EXPECT_TRUE(FindAll(kLayouts[3].item, wangpu).empty());  // no attribute between

    const std::string street =
        Gbk("<a title=\"春装新款\"  href=\"http://item.x/item.htm?id=31\" target=\"_blank\">"
            "<strong>35.00 元</strong><a title=\"B\" href=\"http://item.x/item.htm?id=32\" "
            "target=\"_blank\"><strong>7 元</strong>");
    items = FindAll(kLayouts[2].item, street);
    ASSERT_EQ(items.size(), 1u);  // the second link has one blank before href
    EXPECT_EQ(items[0][1], Gbk("春装新款"));
    EXPECT_EQ(items[0][2], "31");
    prices = FindAll(kLayouts[2].price, street);
    ASSERT_EQ(prices.size(), 2u);
    EXPECT_EQ(prices[1][1], "7");

    const std::string mall =
        Gbk("<a class=\"item-name\" data-x=\"1\" href=\"http://detail.x/item.htm?id=41&rn=9\" "
            "target=\"_blank\">天猫 一</a>"
            "<a class=\"item-name\" data-y=\"2\" href=\"http://detail.x/item.htm?id=42\" "
            "target=\"_blank\">天猫 二</a>");
    items = FindAll(kLayouts[3].item, mall);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0][1], "41&rn=9");
    EXPECT_EQ(items[1][1], "42");
    EXPECT_EQ(items[1][2], Gbk("天猫 二"));
}

TEST(BytePattern, ByteRules) {
    // Group absent: empty text in its place; every match has all groups.
    Found found = FindAll("a(x)?b", "ab axb");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::vector<std::string>{"ab", ""}));
    EXPECT_EQ(found[1], (std::vector<std::string>{"axb", "x"}));
    // \s is ASCII white space only; A0 and 85 are bytes of GBK characters.
    EXPECT_TRUE(FindAll("a\\sb",
                        "a\xA0"
                        "b a\x85"
                        "b")
                    .empty());
    EXPECT_EQ(FindAll("a\\sb", "a\tb").size(), 1u);
    // Characters whose second byte is "\", "|", "[" or "{" stay literal in a pattern.
    for (const char* word : {"礬", "箌", "礫", "箋"}) {
        const std::string gbk = Gbk(word);
        found = FindAll("<b>" + gbk + "(.*?)</b>", "<B>" + gbk + "1</B><b>x</b>");
        ASSERT_EQ(found.size(), 1u) << word;
        EXPECT_EQ(found[0][1], "1");
    }
    // Non-overlapping, left to right.
    EXPECT_EQ(FindAll("aa", "aaaaa").size(), 2u);
    // Empty matches move on by one byte.
    EXPECT_EQ(FindAll("x*", "ab").size(), 3u);

    BytePattern invalid;
    EXPECT_FALSE(invalid.Compile("(a"));
    EXPECT_TRUE(invalid.FindAll("a").empty());
    BytePattern moved(std::move(invalid));
    EXPECT_TRUE(moved.Compile("a"));
    EXPECT_EQ(moved.FindAll("aAa").size(), 3u);
}

// A pattern with exponential backtracking stops at the match limit; what came before stays.
TEST(MatchLimits, CatastrophicPatternsStop) {
    const std::string runaway = std::string(4000, 'x');
    for (bool jit : {true, false}) {
        SetRegexJitEnabled(jit);
        RegexMatcher m;
        // A class at the end, so that no "required last character" check ends it early.
        ASSERT_TRUE(m.Create("(x+x+)+[yz]"));
        EXPECT_EQ(m.Execute(runaway), 0) << "jit " << jit;
        EXPECT_TRUE(m.LimitHit());
        EXPECT_EQ(m.GetCount(), 0);
        EXPECT_EQ(m.Execute("xxy"), 1);  // the next text starts afresh
        EXPECT_FALSE(m.LimitHit());

        bool limitHit = false;
        Found found = FindAll("a|(x+x+)+[yz]", "a a " + runaway, &limitHit);
        EXPECT_TRUE(limitHit) << "jit " << jit;
        EXPECT_EQ(found.size(), 2u);
    }
    SetRegexJitEnabled(true);
}

// Listing pages of about 2 MB with the lazy patterns stay well inside the limits.
TEST(MatchLimits, TwoMegabytePagesStayInsideTheLimits) {
    std::string page;
    const std::string filler(600, 'z');
    int items = 0;
    while (page.size() < 2 * 1024 * 1024) {
        ++items;
        const std::string id = std::to_string(1000 + items);
        page += "<div class=\"item\">" + filler +
                "<a target=\"_blank\" href=\"http://item.x/"
                "item.htm?id=" +
                id + "&a=1\" class=\"permalink\" style=\"\">\n" + Gbk("标题") + id +
                "\n  </a><p>&yen;</s><strong>" + id + ".00</strong>\n</p><a title=\"" + id +
                "\" href=\"#\">x</a></div>\n";
    }
    for (bool jit : {true, false}) {
        SetRegexJitEnabled(jit);
        bool limitHit = true;
        Found found = FindAll(kLayouts[0].item, page, &limitHit);
        EXPECT_FALSE(limitHit);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(items));
        EXPECT_EQ(found.back()[2], Gbk("标题") + std::to_string(1000 + items));
        EXPECT_EQ(FindAll(kLayouts[0].price, page, &limitHit).size(),
                  static_cast<std::size_t>(items));
        EXPECT_FALSE(limitHit);
        // Not this layout: "<a title=\"" on every item, never followed by two blanks, so the
        // lazy groups run to the end of the text from each of them. The JIT settles that at
        // once; the interpreter may spend its step budget on it. No match either way.
        EXPECT_TRUE(FindAll(kLayouts[2].item, page, &limitHit).empty());
        if (jit) {
            EXPECT_FALSE(limitHit);
        }
    }
    SetRegexJitEnabled(true);

    RegexMatcher picture;
    ASSERT_TRUE(picture.Create(kPictureTag));
    std::string description;
    int tags = 0;
    while (description.size() < 2 * 1024 * 1024) {
        ++tags;
        description += Gbk("<p>说明文字") + filler + "<img src=\"http://img.x/" +
                       std::to_string(tags) + ".jpg\" width=\"750\"></p>\n";
    }
    EXPECT_EQ(picture.Execute(description), tags);
    EXPECT_FALSE(picture.LimitHit());
    EXPECT_EQ(picture.GetSubMatch(tags, 1), "img.x/" + std::to_string(tags) + ".jpg");
}

// Each thread owns its matchers; copies made before the threads start share only the
// compiled pattern.
TEST(RegexMatcher, MatchersOnSeveralThreads) {
    RegexMatcher shared;
    ASSERT_TRUE(shared.Create(kChinese));
    std::vector<int> counts(4, -1);
    std::vector<std::thread> threads;
    std::vector<RegexMatcher> copies(4, shared);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string text =
                Gbk("甲乙丙丁戊") + std::string(static_cast<std::size_t>(t), 'a');
            int total = 0;
            for (int round = 0; round < 50; ++round)
                total += copies[static_cast<std::size_t>(t)].Execute(text);
            BytePattern own;
            own.Compile("a");
            total += static_cast<int>(own.FindAll(text).size());
            counts[static_cast<std::size_t>(t)] = total;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(counts[static_cast<std::size_t>(t)], 250 + t);
}

}  // namespace
}  // namespace tessaloom
