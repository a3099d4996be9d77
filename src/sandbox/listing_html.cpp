/*
 * Renders the marketplace's pages as GBK HTML strings. ListingPageHtml builds a shop listing page
 * from a ListingPage, taking the pager text from Indicator and one block per entry from Entry,
 * whose markup follows the page's layout. ItemPageHtml builds a single item page that carries the
 * item number in one of three marker forms. Titles, names and prices go in as given, with no
 * escaping, and the Chinese literals pass through Gbk so the whole page stays in one encoding.
 */
#include "listing_html.h"

#include "support/gbk_text.h"

namespace tessaloom::sandbox {
namespace {

std::string Indicator(const ListingPage& page) {
    // "page/total": page 2 of 5 gives "2/5".
    const std::string pages = std::to_string(page.page) + "/" + std::to_string(page.pageTotal);
    switch (page.indicator) {
        case PageIndicator::PageInfo:
            return "<span class=\"page-info\">" + pages + "</span>";
        case PageIndicator::UiPageSLen:
            return "<b class=\"ui-page-s-len\">" + pages + "</b>";
        // None leaves the switch and gets the plain "page" span below; so does any value outside
        // the enum.
        case PageIndicator::None:
            break;
    }
    return "<span class=\"page\">" + pages + "</span>";
}

std::string Entry(const ListingPage& page, const ListingEntry& entry) {
    const std::string link = page.scheme + page.itemHost + "/item.htm?id=" + entry.id;
    switch (page.layout) {
        case PageLayout::Ordinary:
            // The link text stands on a line of its own, the closing tag indented below it.
            return "<dl class=\"item\"><dt class=\"photo\"><a target=\"_blank\" href=\"" + link +
                   "&amp;spm=a1z10.3\" class=\"permalink\" style=\"\">\n" + entry.title +
                   "\n        </a></dt>\n<dd class=\"price\"><s>&yen;</s><strong>" + entry.price +
                   "</strong>\n</dd></dl>\n";
        // Wangpu puts the title inline in the link and the price in a c-price span.
        case PageLayout::Wangpu:
            return "<div class=\"item\"><a class=\"item-name\" href=\"" + link +
                   "\" target=\"_blank\">" + entry.title +
                   "</a>\n<div class=\"price\"><span class=\"c-price\">" + entry.price +
                   "</span></div></div>\n";
        // The street layout shows the title only in the title attribute; the anchor holds a
        // picture at /pic/<id>.jpg on the page's own host, and the price is followed by GBK " 元".
        case PageLayout::ShopStreet:
            // Two blanks before href, as the street's pages have them.
            return "<li class=\"item\"><a title=\"" + entry.title + "\"  href=\"" + link +
                   "\" target=\"_blank\"><img src=\"/pic/" + entry.id +
                   ".jpg\"></a>\n<em><strong>" + entry.price + Gbk(" 元</strong></em></li>\n");
        // This layout appends "&rn=5f1c" unescaped, where the ordinary layout appends
        // "&amp;spm=a1z10.3".
        case PageLayout::NewTmall:
            return "<dl class=\"item\"><dd class=\"detail\"><a class=\"item-name\" "
                   "data-spm-anchor-id=\"a1z10.3\" href=\"" +
                   link + "&rn=5f1c\" target=\"_blank\">" + entry.title +
                   "</a>\n<div class=\"attribute\"><span class=\"c-price\">" + entry.price +
                   "</span></div></dd></dl>\n";
        // No "item" class here, so the page matches none of the known layouts.
        case PageLayout::NoLayout:
            return "<p class=\"goods\"><a href=\"" + link + "\">" + entry.title + "</a> " +
                   entry.price + "</p>\n";
    }
    // Reached only for a value outside the enum; such an entry adds nothing to the page.
    return {};
}

}  // namespace

std::string ListingPageHtml(const ListingPage& page) {
    std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>" +
                       page.shopName + "</title>\n</head>\n<body>\n";
    // itemCount is the count across all pages, not the number of entries shown on this one.
    html += "<div class=\"search-result\">" + Gbk("共搜索到<span>") +
            std::to_string(page.itemCount) + Gbk("</span>个符合条件的商品。") + "</div>\n";
    html += "<div class=\"pager-top\">" + Indicator(page) + "</div>\n";
    // With listingArea false, both the sort bar and the page-number box are left out.
    if (page.listingArea)
        html += "<div class=\"filter\">" + Gbk("排序：") + "<a>" + Gbk("人气") + "</a><a>" +
                Gbk("销量") + "</a></div>\n";
    html += "<div class=\"shop-hesper-bd grid\">\n";
    // Entries appear in the given order; with none, the grid div is empty.
    for (const ListingEntry& entry : page.entries) html += Entry(page, entry);
    html += "</div>\n<div class=\"pagination\">";
    if (page.listingArea)
        html += Gbk("到第") + "<input type=\"text\" value=\"" + std::to_string(page.page) + "\">" +
                Gbk("页");
    html += "</div>\n</body>\n</html>\n";
    return html;
}

std::string ItemPageHtml(const ListingEntry& item, ItemMarker marker) {
    std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>" +
                       item.title + "</title>\n";
    // Exactly one marker is written: the two script forms go in the head, while the hidden field
    // goes in a form at the start of the body.
    switch (marker) {
        case ItemMarker::DoubleQuoted:
            html += "<script>\nvar g_config = {itemId:\"" + item.id +
                    "\",sellerId:\"1\"};\n"
                    "</script>\n</head>\n<body>\n";
            break;
        case ItemMarker::SingleQuoted:
            html += "<script>\nvar g_config = {itemId:'" + item.id +
                    "',sellerId:'1'};\n"
                    "</script>\n</head>\n<body>\n";
            break;
        case ItemMarker::HiddenField:
            html += "</head>\n<body>\n<form><input type=\"hidden\" name=\"item_id\" value=\"" +
                    item.id + "\"/></form>\n";
            break;
    }
    // The title appears twice, in the head's title and in the h1.
    html += "<div class=\"tb-detail-hd\"><h1>" + item.title +
            "</h1></div>\n<em class=\"tb-rmb-num\">" + item.price + "</em>\n</body>\n</html>\n";
    return html;
}

}  // namespace tessaloom::sandbox
