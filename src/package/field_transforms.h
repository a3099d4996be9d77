// The rewriting of an item's fields between reading them and building the package row:
// clean-up of title and description, the service values turned into the listing manager's
// codes, the user's price and stock settings, and the joined SKU and food-security texts.
// All text is GBK; replacements scan on character boundaries and compare bytes exactly.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/options.h"
#include "package/item_record.h"
#include "package/job_state.h"
#include "package/run_interfaces.h"

namespace tessaloom {

std::string CleanTitle(std::string_view title);
std::string CleanDescription(std::string_view desc);

// The price settings as they stand when a price is rewritten.
struct PriceSettings {
    bool adjust = false;
    std::string percent;
    std::string decimals;  // a whole number rounds each adjusted price to that many places
};
std::string AdjustPrice(std::string_view price, const PriceSettings& settings);

struct StockSettings {
    bool unify = false;
    std::string value;
};
// One entry's text, "price:quantity:outer id:properties;", without the blanks at its start.
std::string SkuEntryText(const SkuEntry& entry, const PriceSettings& price,
                         const StockSettings& stock);
// The entry's text put in front of the SKU text so far.
std::string AddSkuEntry(std::string_view skuText, const SkuEntry& entry, const PriceSettings& price,
                        const StockSettings& stock);
std::string FinishSkuText(std::string_view skuText);

std::string FoodSecurityText(const std::array<std::string, kFoodSecurityFieldCount>& values);

std::string FreightPayerCode(std::string_view freightPayer, PackageLayout layout);
std::string ApproveStatusCode(std::string_view approveStatus);
std::string WarrantyCode(std::string_view hasWarranty);
std::string CompleteProps(std::string_view props);
std::string CompletePropertyAlias(std::string_view propertyAlias);

// The three find-and-replace pairs of the settings page; an empty source is skipped.
std::string ApplyReplacements(std::string_view text, const std::array<std::string, 3>& from,
                              const std::array<std::string, 3>& to);

PriceSettings PriceSettingsOf(const SettingsPage& page);
StockSettings StockSettingsOf(const SettingsPage& page);

// Rewrites the record in place, reading each setting when its rule runs. Stop when
// stopRequested (asked every kSkusBetweenStopChecks SKUs) reports a stop; the record is then
// half rewritten and must be abandoned.
inline constexpr std::size_t kSkusBetweenStopChecks = 1024;
Flow TransformItemRecord(ItemRecord& record, const LiveSettings& settings,
                         const std::function<bool()>& stopRequested = {});

}  // namespace tessaloom
