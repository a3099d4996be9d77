/*
 * Checks the GBK text transforms for item records: title and description cleaning, percent price
 * adjustment with optional half-up rounding, SKU text assembly and trimming, food-security text,
 * and the code mappings. It also checks TransformItemRecord, which applies them all to one record
 * and polls a stop callback while building the SKU text. Inputs and expectations are written in
 * UTF-8 and passed through Gbk, so every comparison is on GBK bytes. Table tests loop over their
 * cases and stream the input on failure, so the failing case is named.
 */
#include "package/field_transforms.h"

#include <gtest/gtest.h>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Both strings go through Gbk in the loop, not only the input.
struct TextCase {
    const char* input;  // UTF-8, converted to GBK
    const char* expected;
};

// The separators |, *, <, > and ? each become one space, &apos; becomes an apostrophe, a leading
// "amp;" is dropped, and empty input stays empty.
TEST(FieldTransforms, CleanTitle) {
    const TextCase cases[] = {
        {"A&amp;amp;B", "A B"}, {"Q|R*S", "Q R S"},         {"a&apos;b<c>d?e", "a'b c d e"},
        {"amp;x", "x"},         {"秋款|衬衫", "秋款 衬衫"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanTitle(Gbk(c.input)), Gbk(c.expected)) << c.input;
    }
}

// An ASCII comma becomes a full-width comma, CRLF and LF are removed, and &quot; turns into a
// doubled quote. Only the listed entities are decoded, and &amp;nbsp; becomes a space.
TEST(FieldTransforms, CleanDescription) {
    const TextCase cases[] = {
        {"a,b\r\nc\nd", "a，bcd"},
        {"<img src=&quot;http://x/a.jpg&quot;>", "<img src=\"\"http://x/a.jpg\"\">"},
        {"&lt;p&gt;&amp;nbsp;&amp;ldquo;q&amp;rdquo;&amp;hellip;&amp;mdash;", "<p> “q”…—"},
        {"a&amp;b&copy;", "a&amp;b&copy;"},  // other entities stay
        {"x\ry", "x\ry"},                    // a lone CR stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanDescription(Gbk(c.input)), Gbk(c.expected)) << c.input;
    }
}

// The price is multiplied by percent/100 and written without trailing zeros. For example, 99.00 at
// 120 gives 118.8, and 99.00 at 100 gives 99. An empty price or percent gives 0, and with adjust
// off the price string comes back unchanged.
TEST(FieldTransforms, AdjustPrice) {
    struct Case {
        const char* price;
        bool adjust;
        const char* percent;
        const char* decimals;
        const char* expected;
    } cases[] = {
        {"99.00", true, "100", "", "99"},
        {"0.1", true, "300", "", "0.3"},
        {"99.00", true, "120", "", "118.8"},
        {"33.33", true, "110", "", "36.663"},
        {"12.5", true, "", "", "0"},
        {"10", true, "１２０", "", "12"},  // full-width digits
        {"", true, "120", "", "0"},
        {"99.00", false, "120", "", "99.00"},
        // The decimal-places box rounds adjusted prices when it holds a whole number.
        {"33.33", true, "110", "2", "36.66"},
        {"33.33", true, "110", "0", "37"},
        {"33.33", true, "110", "abc", "36.663"},
        {"33.33", false, "110", "0", "33.33"},
        // Half-up on the decimal value, not on the binary double below it.
        {"1.005", true, "100", "2", "1.01"},
        {"0.125", true, "100", "2", "0.13"},
        {"2.675", true, "100", "2", "2.68"},
        {"0.67", true, "150", "2", "1.01"},  // 1.005 computed
        {"99.995", true, "100", "2", "100"},
        {"9.96", true, "100", "1", "10"},
        {"1.004", true, "100", "2", "1"},
        {"1.5", true, "100", "0", "2"},
        {"-1.005", true, "100", "2", "-1.01"},
        // A positive price never becomes 0: it is then written unrounded.
        {"0.004", true, "100", "2", "0.004"},
        {"0.4", true, "100", "0", "0.4"},
        {"0.004", true, "0", "2", "0"},
        {"0.0000001", true, "100", "2", "1e-07"},
    };
    for (const auto& c : cases) {
        // Percent goes through Gbk so the full-width case reaches AdjustPrice as GBK. Decimals is
        // passed as written.
        EXPECT_EQ(AdjustPrice(Gbk(c.price), {c.adjust, Gbk(c.percent), c.decimals}), c.expected)
            << c.price << " at " << c.percent << " decimals " << c.decimals;
    }
}

// Each entry is written as price:stock:outer id:properties; and put in front of the existing text.
// FinishSkuText adds one more ';', so even empty text ends as ";".
TEST(FieldTransforms, SkuTextListsEntriesInDocumentOrder) {
    // Entries arrive from the last child to the first.
    const SkuEntry second{"12", "3", "A1", "1:11"};
    const SkuEntry first{"10", "5", "", "1:10"};
    std::string text;
    // Adding second before first leaves first at the front, matching document order.
    text = AddSkuEntry(text, second, {}, {});
    text = AddSkuEntry(text, first, {}, {});
    EXPECT_EQ(FinishSkuText(text), "10:5::1:10;12:3:A1:1:11;;");
    EXPECT_EQ(FinishSkuText(""), ";");

    const PriceSettings up{true, "120", ""};
    const StockSettings unify{true, "abc"};
    // Price 10 at 120 percent becomes 12, and unified stock writes the box text "abc" as it
    // stands, even though it is not a number.
    EXPECT_EQ(FinishSkuText(AddSkuEntry("", first, up, unify)), "12:abc::1:10;;");
}

// An ASCII blank and the GBK full-width blank A1A1 are trimmed only at the start of the whole
// text. In the fourth case the blank in the properties field therefore stays before its ';'.
TEST(FieldTransforms, SkuTextIsTrimmedAsAWholeAfterEveryEntry) {
    // Every step trims the whole text; blanks can only stand at the start of the newest entry
    // (a blank price unadjusted, a full-width blank) or inside it.
    const struct {
        SkuEntry entry;
        const char* before;
        const char* expected;
    } cases[] = {
        {{" 12", "3", "", "1:1"}, "", "12:3::1:1;"},
        {{"\xA1\xA1 5", "1", "", "p"}, "9:9::q;", "5:1::p;9:9::q;"},
        {{"", "", "", ""}, "", ":::;"},
        {{"", "", "", " "},
         "x;",
         ":::"
         " ;x;"},
        {{"  ", "", "", ""}, "", ":::;"},
        // "\xB0\xA1" ends in A1: its second byte with the next lead byte is not a blank.
        {{"\xB0\xA1\xA1\xA1", "", "", ""}, "", "\xB0\xA1\xA1\xA1:::;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddSkuEntry(c.before, c.entry, {}, {}), c.expected) << c.expected;
    }
}

// Keys come in a fixed alphabetical order, each written as key:value; even when empty. values[0]
// fills contact and values[13] fills supplier.
TEST(FieldTransforms, FoodSecurityText) {
    std::array<std::string, kFoodSecurityFieldCount> values;
    EXPECT_EQ(FoodSecurityText(values),
              "contact:;design_code:;factory:;factory_site:;food_additive:;mix:;period:;"
              "plan_storage:;prd_license_no:;product_date_end:;product_date_start:;"
              "stock_date_end:;stock_date_start:;supplier:;");
    values[0] = "a,b";
    values[13] = "s";
    const std::string text = FoodSecurityText(values);
    // The 14 bytes are "contact:a" (9), the 2-byte GBK comma, "b;" and the 'd' of the next key.
    EXPECT_EQ(text.substr(0, 14), "contact:a" + Gbk("，") + "b;d");
    EXPECT_NE(text.find("supplier:s;"), std::string::npos);
}

// Freight payer codes swap between Version4 and Version5, empty gives "0", and other values pass
// through unchanged with case kept. Warranty is "1" only for exact "true". CompleteProps adds a
// trailing ';' except to ";x".
TEST(FieldTransforms, CodeMappings) {
    constexpr PackageLayout k4 = PackageLayout::Version4, k5 = PackageLayout::Version5;
    EXPECT_EQ(FreightPayerCode("seller", k4), "2");
    EXPECT_EQ(FreightPayerCode("seller", k5), "1");
    EXPECT_EQ(FreightPayerCode("buyer", k4), "1");
    EXPECT_EQ(FreightPayerCode("buyer", k5), "2");
    EXPECT_EQ(FreightPayerCode("", k5), "0");
    EXPECT_EQ(FreightPayerCode("Seller", k5), "Seller");
    EXPECT_EQ(ApproveStatusCode(""), "100");
    EXPECT_EQ(ApproveStatusCode("onsale"), "200");
    EXPECT_EQ(ApproveStatusCode("instock"), "instock");
    EXPECT_EQ(WarrantyCode("true"), "1");
    EXPECT_EQ(WarrantyCode("TRUE"), "0");
    EXPECT_EQ(WarrantyCode(""), "0");
    EXPECT_EQ(CompleteProps("20:1;16:4"), "20:1;16:4;");
    EXPECT_EQ(CompleteProps(";x"), ";x");
    EXPECT_EQ(CompleteProps(""), ";");
    EXPECT_EQ(CompleteProps("1:2"), "1:2;");
    EXPECT_EQ(CompletePropertyAlias(""), ";");
    EXPECT_EQ(CompletePropertyAlias("a:b"), "a:b;");
}

// One record covers title cleaning plus replacement, price and SKU adjustment, stock unifying,
// code mapping and description replacement.
TEST(FieldTransforms, TransformItemRecordAppliesEveryRuleOnce) {
    SettingsPage page;
    page.adjustPrice.checked = true;
    page.pricePercent = "120";
    page.priceDecimals = "";
    page.unifyStock.checked = true;
    page.stockValue = "7";
    page.selectedLayout = PackageLayout::Version4;
    // The pair with an empty source changes nothing, since "zzz" never appears in the output.
    page.replaceFrom = {Gbk("QQ"), "", "13800"};
    page.replaceTo = {Gbk("微信"), "zzz", "***"};
    // Settings are taken from the page together with default program options.
    FixedSettings settings(page, ProgramOptions{});

    ItemRecord record;
    record.title = Gbk("衬衫|QQ");
    record.price = "10";
    record.num = "50";
    record.freightPayer = "seller";
    record.skus = {{"20", "1", "", "1:2"}, {"30", "2", "B", "1:3"}, {"40", "3", "", "1:4"}};
    record.desc = Gbk("call QQ 13800,now");
    TransformItemRecord(record, settings);

    EXPECT_EQ(record.title, Gbk("衬衫 微信"));
    EXPECT_EQ(record.price, "12");
    EXPECT_EQ(record.num, "50");  // the item's own num is never unified
    // SKUs come out in reverse list order, with prices 40, 30 and 20 each times 1.2 and every
    // stock set to 7.
    EXPECT_EQ(record.skuText, "48:7::1:4;36:7:B:1:3;24:7::1:2;;");
    EXPECT_EQ(record.freightPayer, "2");
    EXPECT_EQ(record.props, ";");
    EXPECT_EQ(record.approveStatus, "100");
    EXPECT_EQ(record.hasWarranty, "0");
    EXPECT_EQ(record.propertyAlias, ";");
    // The ASCII comma became a full-width comma, and 13800 was replaced by ***.
    EXPECT_EQ(record.desc, Gbk("call 微信 ***，now"));
}

// The 3000 entries cycle through five kinds of start, so trimming is exercised many times over.
TEST(FieldTransforms, SkuTextOfManyEntriesIsTheEntryByEntryText) {
    // Blank and full-width-blank starts among the entries: the text put together at the end is
    // the one that putting each entry in front, with its trim, gives.
    ItemRecord record;
    const char* starts[] = {"", " ", "\xA1\xA1", "  \xA1\xA1", "\xB0\xA1"};
    for (int i = 0; i < 3000; ++i) {
        record.skus.push_back({std::string(starts[i % 5]) + std::to_string(i),
                               std::to_string(i % 7), i % 3 == 0 ? "" : "o" + std::to_string(i),
                               "1:" + std::to_string(i)});
    }
    std::string expected;
    for (const SkuEntry& entry : record.skus) expected = AddSkuEntry(expected, entry, {}, {});
    FixedSettings settings;
    // Without a stop callback the transform runs to the end and returns Go.
    ASSERT_EQ(TransformItemRecord(record, settings), Flow::Go);
    EXPECT_EQ(record.skuText, FinishSkuText(expected));
}

// The callback is polled once per kSkusBetweenStopChecks entries. It returns true on its third
// call, so the loop over ten batches stops early.
TEST(FieldTransforms, AStopInterruptsAHugeSkuList) {
    ItemRecord record;
    record.skus.assign(10 * kSkusBetweenStopChecks, SkuEntry{"1", "1", "", "1:1"});
    FixedSettings settings;
    int asked = 0;
    const Flow flow = TransformItemRecord(record, settings, [&asked] { return ++asked == 3; });
    EXPECT_EQ(flow, Flow::Stop);
    EXPECT_EQ(asked, 3);  // asked again every kSkusBetweenStopChecks entries, not at the end
    ItemRecord small;
    small.skus.assign(3, SkuEntry{"1", "1", "", "1:1"});
    // With three entries and a callback that never stops, the transform returns Go and the text
    // holds all three entries plus the final ';'.
    EXPECT_EQ(TransformItemRecord(small, settings, [] { return false; }), Flow::Go);
    EXPECT_EQ(small.skuText, "1:1::1:1;1:1::1:1;1:1::1:1;;");
}

}  // namespace
}  // namespace tessaloom
