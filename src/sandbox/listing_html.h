// The HTML of the marketplace's pages as the listing code reads them: shop search and category
// pages in each of the four listing layouts, and single item pages.
#pragma once

#include <string>
#include <vector>

namespace tessaloom::sandbox {

enum class PageLayout { Ordinary, Wangpu, ShopStreet, NewTmall, NoLayout };
enum class PageIndicator { PageInfo, UiPageSLen, None };

struct ListingEntry {
    std::string id;
    std::string title;  // GBK
    std::string price;  // "99.00"
};

struct ListingPage {
    PageLayout layout = PageLayout::Ordinary;
    PageIndicator indicator = PageIndicator::PageInfo;
    std::string shopName;  // GBK
    int page = 1;
    int pageTotal = 1;
    int itemCount = 0;        // shown in "共搜索到<span>N</span>个符合条件的商品。"
    bool listingArea = true;  // false: no "排序"/"到第" around the items
    std::vector<ListingEntry> entries;
    std::string itemHost;            // host[:port] the item links name
    std::string scheme = "http://";  // of the item links
};

// GBK bytes of the page.
std::string ListingPageHtml(const ListingPage& page);

// Which item-number marker an item page carries.
enum class ItemMarker { DoubleQuoted, SingleQuoted, HiddenField };
// GBK bytes of a single item page: the title is "<title>" + title + "</title>".
std::string ItemPageHtml(const ListingEntry& item, ItemMarker marker);

}  // namespace tessaloom::sandbox
