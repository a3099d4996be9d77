// The four layouts of a shop's listing pages and the extraction of item rows from one page.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "listing/item_list.h"
#include "support/regex_matcher.h"

namespace tessaloom {

enum class ListingLayout { Ordinary, Wangpu, ShopStreet, NewTmall };
inline constexpr std::array<ListingLayout, 4> kListingLayouts = {
    ListingLayout::Ordinary, ListingLayout::Wangpu, ListingLayout::ShopStreet,
    ListingLayout::NewTmall};

// The layout's internal name (GBK): "普通", "旺铺", "店铺街", "新天猫".
std::string ListingLayoutName(ListingLayout layout);
// The layout's item and price patterns (GBK bytes, line feeds as real line feeds).
std::string ListingItemPattern(ListingLayout layout);
std::string ListingPricePattern(ListingLayout layout);

// The listing area of a page: what follows the first "排序" (the whole text when it is absent),
// up to the first "到第" (nothing when that is absent).
std::string_view ListingArea(std::string_view pageText);

struct ListingPageRows {
    bool matched = false;  // some layout found items
    ListingLayout layout = ListingLayout::Ordinary;
    std::vector<ItemRow> rows;  // in the order of the page
    // A pattern gave up on the page (match limit): its matches counted as none.
    bool limitHit = false;
};

// Holds the compiled patterns; one per thread (matching keeps state).
class ListingExtractor {
public:
    ListingExtractor();
    // The rows of one page text; item addresses are "http://" + itemHost + "/item.htm?id="
    // (the host's own scheme when it names one: "https://host"). Titles come with their
    // character references decoded.
    ListingPageRows Extract(std::string_view pageText, const std::string& itemHost);

private:
    struct Patterns {
        BytePattern item;
        BytePattern price;
    };
    std::array<Patterns, kListingLayouts.size()> patterns_;
};

}  // namespace tessaloom
