/*
 * Turns a fetched item record's fields into the text forms the package writes. It cleans entity
 * leftovers and symbols from the title and description and applies the user's three replacement
 * pairs. It also maps payer, status and warranty values to codes, joins the food-security fields
 * and builds the SKU text with adjusted prices and stock. `TransformItemRecord` runs these steps
 * in a fixed order. It reads `settings.Page()` afresh at several points, including once per SKU
 * entry, so a settings change made during an item reaches only the steps after it.
 */
#include "package/field_transforms.h"

#include <vector>

#include "support/gbk_text.h"
#include "support/number_text.h"

namespace tessaloom {
namespace {

const std::string& FullWidthComma() {
    static const std::string text = Gbk("，");
    return text;
}

std::string ReplaceEach(
    std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> rules) {
    // The rules apply in the order listed, and each later rule sees the text the earlier ones
    // produced.
    for (const auto& [from, to] : rules) ReplaceAllInPlace(text, from, to);
    return text;
}

// The decimal-places box holds a whole number: its value; otherwise -1.
int WholeDecimals(std::string_view text) {
    // Accepts only one or two digits after trimming: " 2 " gives 2, while "100", "-1" and "" give
    // -1.
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty() || trimmed.size() > 2) return -1;
    int value = 0;
    for (char c : trimmed) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string CleanTitle(std::string_view title) {
    // The "&amp;" rule comes first, so the "amp;" rule only removes any "amp;" left after it. Each
    // rule runs over the whole title before the next one starts.
    return ReplaceEach(std::string(title), {{"&amp;", " "},
                                            {"amp;", ""},
                                            {"&apos;", "'"},
                                            {"*", " "},
                                            {"|", " "},
                                            {"<", " "},
                                            {">", " "},
                                            {"?", " "}});
}

std::string CleanDescription(std::string_view desc) {
    static const std::string ldquo = Gbk("“");
    static const std::string rdquo = Gbk("”");
    static const std::string hellip = Gbk("…");
    static const std::string mdash = Gbk("—");
    // "&quot;" becomes two double quotes, and every ASCII comma becomes the GBK full-width comma.
    // "\r\n" is removed before "\n", so no stray carriage return is left behind.
    return ReplaceEach(std::string(desc), {{"&quot;", "\"\""},
                                           {",", FullWidthComma()},
                                           {"&lt;", "<"},
                                           {"&gt;", ">"},
                                           {"&amp;nbsp;", " "},
                                           {"&amp;ldquo;", ldquo},
                                           {"&amp;rdquo;", rdquo},
                                           {"&amp;hellip;", hellip},
                                           {"&amp;mdash;", mdash},
                                           {"\r\n", ""},
                                           {"\n", ""}});
}

std::string AdjustPrice(std::string_view price, const PriceSettings& settings) {
    if (!settings.adjust) return std::string(price);
    // The new price is the price times the percent over 100. For example, "10" at "115" gives 11.5
    // before any rounding.
    const double value = ReadNumber(price) * ReadNumber(settings.percent) / 100;
    const std::string written = FormatNumber(value);
    const int decimals = WholeDecimals(settings.decimals);
    // When the decimals box does not hold a whole number, the formatted value is used unrounded.
    if (decimals < 0) return written;
    // Rounded on the written digits, not on the double: 1.005 lies just below itself in
    // binary and would round down. A positive price that would round to nothing keeps its
    // digits: a free item is never made by rounding.
    std::string rounded = RoundDecimalText(written, decimals);
    if (value > 0 && ReadNumber(rounded) == 0) return written;
    return rounded;
}

std::string SkuEntryText(const SkuEntry& entry, const PriceSettings& price,
                         const StockSettings& stock) {
    // One entry has the form "price:quantity:outerId:properties;". With unified stock, the set
    // stock value replaces every entry's own quantity.
    std::string part = AdjustPrice(entry.price, price);
    part += ':';
    part += stock.unify ? stock.value : entry.quantity;
    part += ':';
    part += entry.outerId;
    part += ':';
    part += entry.properties;
    part += ';';
    // Trimming "entry;" + skuText at both ends: the end is skuText's own, already trimmed by the
    // entry before (or the ";" of this one), so only the new entry's start can change.
    std::size_t start = 0;
    while (start < part.size()) {
        if (part[start] == ' ') {
            ++start;
        } else if (part.compare(start, 2, "\xA1\xA1") == 0) {
            start += 2;
        } else {
            break;
        }
    }
    part.erase(0, start);
    return part;
}

std::string AddSkuEntry(std::string_view skuText, const SkuEntry& entry, const PriceSettings& price,
                        const StockSettings& stock) {
    // The new entry goes before the existing text, so entries added one by one end up in reverse
    // order of adding.
    std::string text = SkuEntryText(entry, price, stock);
    text += skuText;
    return text;
}

std::string FinishSkuText(std::string_view skuText) { return std::string(skuText) + ";"; }

const std::array<const char*, kFoodSecurityFieldCount> kFoodSecurityNames = {"contact",
                                                                             "design_code",
                                                                             "factory",
                                                                             "factory_site",
                                                                             "food_additive",
                                                                             "mix",
                                                                             "period",
                                                                             "plan_storage",
                                                                             "prd_license_no",
                                                                             "product_date_end",
                                                                             "product_date_start",
                                                                             "stock_date_end",
                                                                             "stock_date_start",
                                                                             "supplier"};

// Writes every name in order as "name:value;", even when a value is empty. It then turns the ASCII
// commas inside the values into full-width commas.
std::string FoodSecurityText(const std::array<std::string, kFoodSecurityFieldCount>& values) {
    std::string text;
    for (std::size_t i = 0; i < kFoodSecurityFieldCount; ++i) {
        if (i > 0) text += ';';
        text += kFoodSecurityNames[i];
        text += ':';
        text += values[i];
    }
    text += ';';
    return ReplaceAll(text, ",", FullWidthComma());
}

std::string FreightPayerCode(std::string_view freightPayer, PackageLayout layout) {
    // The two layouts number the payers the other way round.
    const bool layout4 = layout == PackageLayout::Version4;
    // For example, "seller" gives "2" in the Version4 layout and "1" in any other layout. An empty
    // payer gives "0", and any other value passes through unchanged.
    if (freightPayer == "seller") return layout4 ? "2" : "1";
    if (freightPayer == "buyer") return layout4 ? "1" : "2";
    if (freightPayer.empty()) return "0";
    return std::string(freightPayer);
}

std::string ApproveStatusCode(std::string_view approveStatus) {
    // An empty status gives "100" and "onsale" gives "200"; any other value is kept as it is.
    if (approveStatus.empty()) return "100";
    if (approveStatus == "onsale") return "200";
    return std::string(approveStatus);
}

// Only the exact text "true" counts; "True", "1" and an empty value all give "0".
std::string WarrantyCode(std::string_view hasWarranty) { return hasWarranty == "true" ? "1" : "0"; }

std::string CompleteProps(std::string_view props) {
    const std::size_t last = FindLastText(props, ";");
    if (last == 0) return std::string(props);
    return std::string(props) + ";";
}

std::string CompletePropertyAlias(std::string_view propertyAlias) {
    // The ";" is added even to an empty alias, which then becomes ";".
    return std::string(propertyAlias) + ";";
}

std::string ApplyReplacements(std::string_view text, const std::array<std::string, 3>& from,
                              const std::array<std::string, 3>& to) {
    std::string result(text);
    for (std::size_t i = 0; i < from.size(); ++i) {
        // The pairs run in order, so a later pair also sees the results of earlier ones. A pair
        // with an empty `from` is skipped.
        if (!from[i].empty()) ReplaceAllInPlace(result, from[i], to[i]);
    }
    return result;
}

PriceSettings PriceSettingsOf(const SettingsPage& page) {
    return {page.adjustPrice.checked, page.pricePercent, page.priceDecimals};
}

StockSettings StockSettingsOf(const SettingsPage& page) {
    return {page.unifyStock.checked, page.stockValue};
}

Flow TransformItemRecord(ItemRecord& record, const LiveSettings& settings,
                         const std::function<bool()>& stopRequested) {
    // The title is cleaned before the user's replacements run, so those replacements match the
    // cleaned text. The description follows the same order below.
    record.title = CleanTitle(record.title);
    {
        const SettingsPage page = settings.Page();
        record.title = ApplyReplacements(record.title, page.replaceFrom, page.replaceTo);
    }
    record.foodSecurityText = FoodSecurityText(record.foodSecurity);
    record.freightPayer = FreightPayerCode(record.freightPayer, settings.Page().selectedLayout);
    record.props = CompleteProps(record.props);
    record.approveStatus = ApproveStatusCode(record.approveStatus);
    record.hasWarranty = WarrantyCode(record.hasWarranty);
    // Each entry goes in front of the text so far; putting the entries' texts together once at
    // the end, from the last to the first, gives the same text in time linear in its length.
    std::vector<std::string> entries;
    entries.reserve(record.skus.size());
    // The count starts at 1 to make room for the ";" that `FinishSkuText` adds at the end.
    std::size_t length = 1;
    for (const SkuEntry& entry : record.skus) {
        // An item with a huge SKU list must not hold up a stop.
        if (entries.size() % kSkusBetweenStopChecks == 0 && stopRequested && stopRequested()) {
            return Flow::Stop;
        }
        // The page is read again for each entry, so a price or stock setting changed during a long
        // list applies to the later entries only.
        const SettingsPage page = settings.Page();
        entries.push_back(SkuEntryText(entry, PriceSettingsOf(page), StockSettingsOf(page)));
        length += entries.back().size();
    }
    std::string skuText;
    skuText.reserve(length);
    // Joining the entries from last to first gives the same text `AddSkuEntry` would build by
    // putting each new entry in front.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) skuText += *entry;
    // The entry strings are freed before the finished text is copied, so the two never take up
    // memory at the same time.
    entries = {};
    record.skuText = FinishSkuText(skuText);
    record.price = AdjustPrice(record.price, PriceSettingsOf(settings.Page()));
    record.propertyAlias = CompletePropertyAlias(record.propertyAlias);
    record.desc = CleanDescription(record.desc);
    const SettingsPage page = settings.Page();
    record.desc = ApplyReplacements(record.desc, page.replaceFrom, page.replaceTo);
    return Flow::Go;
}

}  // namespace tessaloom
