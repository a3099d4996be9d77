/*
 * Extracts item rows from the text of a shop listing page by trying four page layouts in a fixed
 * order. Each layout has an item pattern and a price pattern, which ListingExtractor compiles once
 * per instance. Extract cuts the page down to its listing area and takes the first layout whose
 * item pattern finds anything. It then pairs prices with items by their position. ItemFields maps
 * each layout's capture groups to item number and title, because the layouts capture these in
 * different orders and forms.
 */
#include "listing/listing_layout.h"

#include "app/endpoints.h"
#include "support/gbk_text.h"
#include "support/page_text.h"

namespace tessaloom {
namespace {

// The enumerators are 0 to 3 in declaration order, so this indexes patterns_, which is sized by
// kListingLayouts.
std::size_t Index(ListingLayout layout) { return static_cast<std::size_t>(layout); }

// Item number and title of one item match, by the layout's group table.
void ItemFields(ListingLayout layout, const std::vector<std::string>& groups, std::string& id,
                std::string& title) {
    // A missing group reads as an empty string instead of indexing past the vector.
    auto group = [&](std::size_t n) -> const std::string& {
        static const std::string kEmpty;
        return n < groups.size() ? groups[n] : kEmpty;
    };
    switch (layout) {
        case ListingLayout::Ordinary:
            // The ordinary pattern's first group is the whole href rather than the number, so the
            // number is cut out of it.
            id = TextBetween(group(1), "id=", "&");
            title = group(2);
            return;
        case ListingLayout::Wangpu:
            id = group(1);
            title = group(2);
            return;
        case ListingLayout::ShopStreet:
            // This layout's pattern captures the title attribute first and the number second.
            id = group(2);
            title = group(1);
            return;
        case ListingLayout::NewTmall: {
            const std::string& link = group(1);
            // The group runs from after "id=" to the closing quote, so the number ends at the
            // first "&". A link with no "&" gives an empty id, and Extract drops that item.
            const std::size_t amp = link.find('&');
            id = amp == std::string::npos ? std::string() : link.substr(0, amp);
            title = group(2);
            return;
        }
    }
}

}  // namespace

std::string ListingLayoutName(ListingLayout layout) {
    switch (layout) {
        case ListingLayout::Ordinary:
            return Gbk("普通");
        case ListingLayout::Wangpu:
            return Gbk("旺铺");
        case ListingLayout::ShopStreet:
            return Gbk("店铺街");
        case ListingLayout::NewTmall:
            return Gbk("新天猫");
    }
    return {};
}

std::string ListingItemPattern(ListingLayout layout) {
    switch (layout) {
        case ListingLayout::Ordinary:
            return "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n"
                   "\\s*</a>";
        case ListingLayout::Wangpu:
            return "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>";
        case ListingLayout::ShopStreet:
            // The two spaces before href are part of the pattern, so a tag with one space does not
            // match.
            return "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">";
        case ListingLayout::NewTmall:
            return "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>";
    }
    return {};
}

std::string ListingPricePattern(ListingLayout layout) {
    switch (layout) {
        case ListingLayout::Ordinary:
            return "&yen;</s><strong>(.*?)</strong>\n";
        case ListingLayout::Wangpu:
        case ListingLayout::NewTmall:
            return "<span class=\"c-price\">(.*?)</span>";
        case ListingLayout::ShopStreet:
            return Gbk("<strong>(.*?) 元</strong>");
    }
    return {};
}

std::string_view ListingArea(std::string_view pageText) {
    static const std::string kSortMarker = Gbk("排序");
    static const std::string kPageJumpMarker = Gbk("到第");
    std::string_view area = pageText;
    // Without "排序" the search starts at the beginning of the text; "x排序ABC到第2页" gives the area
    // "ABC".
    const std::size_t sort = FindText(area, kSortMarker);
    if (sort != kNoMatch) area.remove_prefix(sort + kSortMarker.size());
    const std::size_t jump = FindText(area, kPageJumpMarker);
    // Without "到第" there is no listing area, and Extract returns before running any pattern, with
    // matched false.
    if (jump == kNoMatch) return {};
    return area.substr(0, jump);
}

ListingExtractor::ListingExtractor() {
    for (ListingLayout layout : kListingLayouts) {
        patterns_[Index(layout)].item.Compile(ListingItemPattern(layout));
        patterns_[Index(layout)].price.Compile(ListingPricePattern(layout));
    }
}

ListingPageRows ListingExtractor::Extract(std::string_view pageText, const std::string& itemHost) {
    ListingPageRows result;
    const std::string_view area = ListingArea(pageText);
    if (area.empty()) return result;
    const std::string itemPages = EndpointAddress(itemHost) + "/item.htm?id=";
    // The first layout whose item pattern finds any match decides the page, even if a later layout
    // would match too.
    for (ListingLayout layout : kListingLayouts) {
        Patterns& patterns = patterns_[Index(layout)];
        const auto items = patterns.item.FindAll(area);
        // A pattern that gave up on the page found less than the page holds: its matches
        // count as none, and the caller says so.
        if (patterns.item.LimitHit()) {
            result.limitHit = true;
            continue;
        }
        if (items.empty()) continue;
        auto prices = patterns.price.FindAll(area);
        if (patterns.price.LimitHit()) {
            result.limitHit = true;
            // The items are still taken, but every row is left without a price.
            prices.clear();
        }
        result.matched = true;
        result.layout = layout;
        result.rows.reserve(items.size());
        // An item whose number comes out empty is skipped but keeps its index, so price i still
        // pairs with item i as they stood on the page.
        for (std::size_t i = 0; i < items.size(); ++i) {
            ItemRow row;
            ItemFields(layout, items[i], row.id, row.name);
            if (row.id.empty()) continue;
            // Prices pair with items by position on the page.
            if (i < prices.size() && prices[i].size() > 1) row.price = prices[i][1];
            row.address = itemPages + row.id;
            row.name = DecodeHtmlReferences(row.name);
            result.rows.push_back(std::move(row));
        }
        return result;
    }
    return result;
}

}  // namespace tessaloom
