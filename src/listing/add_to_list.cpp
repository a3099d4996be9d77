#include "listing/add_to_list.h"

#include <climits>
#include <cmath>
#include <thread>

#include "app/endpoints.h"
#include "app/time_text.h"
#include "listing/pasted_address.h"
#include "support/gbk_text.h"
#include "support/number_text.h"
#include "support/page_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

// A page as read: its text, and the address that answered it when the address requested was
// redirected (a short link), else empty.
struct FetchedPage {
    std::string text;
    std::string redirectedTo;
    std::string address;  // as requested
    std::string failure;  // why no answer came (GBK); empty when one came
};

// Waits out a retry's pause; the window keeps painting meanwhile.
void PauseBeforeRetry(std::chrono::milliseconds pause, const std::function<void()>& pumpEvents) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + pause;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (pumpEvents) pumpEvents();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(25)));
    }
}

// A page the command reads itself: tried again after a passing failure (a time-out, a broken
// connection, a 5xx answer), three tries in all as listing pages are, each retry logged.
FetchedPage FetchPage(const std::string& address, const std::function<void()>& pumpEvents,
                      const ListingPacing& pacing, ActivityLog& log) {
    static const std::string kComma = Gbk("，");
    static const std::string kRetry = Gbk("秒后重试（第 ");
    static const std::string kRetryEnd = Gbk(" 次）\r\n");
    WebRequest request;
    request.url = address;
    request.pumpEvents = pumpEvents;
    request.maxBodyBytes = kListingPageCap;
    FetchedPage page;
    page.address = address;
    request.finalAddress = &page.redirectedTo;
    for (int attempt = 1;; ++attempt) {
        WebResult result = WebClient::Exchange(request);
        // No answer at all, or one the server could not give now (5xx), is a failed page; an
        // answer of any other status is a page (a wrong address answers so). An address that
        // names no host is a wrong address, not a failed connection; a body cut short is read
        // as far as it came.
        const bool noAnswer = !result.Answered() && result.fault != WebFault::CutShort &&
                              result.fault != WebFault::BadAddress &&
                              result.fault != WebFault::NotSent;
        const bool failed = noAnswer || (result.Answered() && IsTransient(result));
        if (!failed || !IsTransient(result) || attempt == ListingPacing::kTries) {
            page.failure = failed ? WebFailureCause(result) : std::string();
            page.text = failed ? std::string() : PageText(result.body);
            return page;
        }
        const std::chrono::milliseconds pause = pacing.pauses[attempt - 1];
        log.Append(DateTimeText() + "  " + address + " " + WebFailureCause(result) + kComma +
                   PauseSecondsText(pause) + kRetry + std::to_string(attempt + 1) + "/" +
                   std::to_string(ListingPacing::kTries) + kRetryEnd);
        PauseBeforeRetry(pause, pumpEvents);
    }
}

// A connection that failed is said as such, with the address and the cause, never as a wrong
// address.
void LogFailedConnection(ActivityLog& log, const FetchedPage& page) {
    static const std::string kFailed = Gbk("  连接失败：");
    static const std::string kCause = Gbk("（");
    static const std::string kCauseEnd = Gbk("）\r\n");
    log.Append(DateTimeText() + kFailed + page.address + kCause + page.failure + kCauseEnd);
}

void Log(ActivityLog& log, const std::string& message) { log.Append(DateTimeText() + message); }

// The item page of an item number on the marketplace's item-page host.
std::string ItemPageAddress(const std::string& id) {
    return EndpointAddress(CurrentEndpoints().itemHost) + "/item.htm?id=" + id;
}

// The marketplace's own item and mall hosts, which are never a shop.
bool IsItemHost(const std::string& host) {
    const Endpoints& endpoints = CurrentEndpoints();
    return host == EndpointHost(endpoints.itemHost) || host == EndpointHost(endpoints.mallHost);
}

// A shop address with a path that names no page (the path of a short link such as
// "/h.UaBcD") may be a link that redirects to the shop.
bool MayBeShortLink(const std::string& address) {
    const std::size_t scheme = SchemeLength(address);
    const std::size_t path = address.find_first_of("/?#", scheme);
    if (scheme == 0 || path == std::string::npos) return false;
    const std::string rest = address.substr(path, address.find_first_of("?#", path) - path);
    return !rest.empty() && rest != "/" && !ContainsText(rest, ".htm", true);
}

struct ItemPage {
    std::string id, title;
};

ItemPage ReadItemPage(const std::string& page) {
    ItemPage item;
    item.id = TextBetween(page, "itemId:\"", "\",");
    if (TrimBlanks(item.id).empty()) item.id = TextBetween(page, "itemId:'", "',");
    if (TrimBlanks(item.id).empty()) item.id = TextBetween(page, "item_id\" value=\"", "\"/>");
    if (!TrimBlanks(item.id).empty()) {
        item.title = TextBetween(page, "<title>", "</title>");
        if (item.title.empty()) item.title = TextBetween(page, "<title >", "</title>");
        item.title = DecodeHtmlReferences(item.title);
    }
    return item;
}

AddOutcome AddSingleItem(const std::string& typed, ItemList& list, ActivityLog& log,
                         const ListingPacing& pacing, const std::function<void()>& pumpEvents) {
    static const std::string kNotRecognised = Gbk("  地址输入不正确，未识别到宝贝！\r\n");
    static const std::string kAlreadyListed = Gbk("  该宝贝已经在列表中，未重复添加！\r\n");
    std::string address = PastedAddress(typed);
    if (IsItemNumber(address)) address = ItemPageAddress(address);
    FetchedPage page = FetchPage(address, pumpEvents, pacing, log);
    if (!page.redirectedTo.empty()) address = page.redirectedTo;
    ItemPage item = ReadItemPage(page.text);
    // An item-detail address on another host (the phone's pages) is that item: its page on
    // the item-page host says the rest.
    if (TrimBlanks(item.id).empty() && page.failure.empty()) {
        const std::string id = ItemDetailId(address);
        if (!id.empty() && !IsItemHost(HostOf(address))) {
            address = ItemPageAddress(id);
            page = FetchPage(address, pumpEvents, pacing, log);
            item = ReadItemPage(page.text);
        }
    }
    if (TrimBlanks(item.id).empty() || TrimBlanks(item.title).empty()) {
        if (!page.failure.empty()) {
            LogFailedConnection(log, page);
            return AddOutcome::ConnectionFailed;
        }
        Log(log, kNotRecognised);
        return AddOutcome::NotRecognised;
    }
    if (!list.AppendNewRow(ItemRow{item.title, std::string(), address, item.id})) {
        Log(log, kAlreadyListed);
        return AddOutcome::AlreadyListed;
    }
    return AddOutcome::ItemAdded;
}

// Reads the item count and the page total off the first listing page; starts the listing
// threads when there is a total. False when there is none.
bool DiscoverPages(const FetchedPage& firstPage, CaptureMode mode, ListingRun run, ActivityLog& log,
                   ListingCollector& collector, bool& busy) {
    const std::string& page = firstPage.text;
    static const std::string kCountStart = Gbk("共搜索到<span>");
    static const std::string kCountEnd = Gbk("</span>个符合条件的商品。");
    static const std::string kFound = Gbk("  共搜索到：");
    static const std::string kFoundEnd = Gbk(" 个商品\r\n");
    static const std::string kPagesFrom = Gbk("  宝贝页码从第 1 页到第  ");
    static const std::string kPagesTotal = Gbk("  页下载，总页码数是 ");
    static const std::string kPagesEnd = Gbk(" 页！\r\n");

    std::string count = TrimBlanks(TextBetween(page, kCountStart, kCountEnd));
    // A page that could not be read names 0.
    if (!firstPage.failure.empty()) count = "0";
    Log(log, kFound + count + kFoundEnd);
    std::string indicator = TextBetween(page, "<span class=\"page-info\">", "</span>");
    if (indicator.empty()) indicator = TextBetween(page, "<b class=\"ui-page-s-len\">", "</b>");
    const std::string totalText = TextAfterLast(indicator, "/");
    const double value = ReadNumber(totalText);
    // No number, zero or less: no pages. A page total beyond the int range is held at its top.
    if (!(value >= 1)) return false;
    const int total =
        value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(std::floor(value));
    Log(log, kPagesFrom + totalText + kPagesTotal + totalText + kPagesEnd);
    run.pageTotal = total;
    run.pagesTaken = 0;
    busy = !collector.Start(mode, std::move(run));
    return true;
}

}  // namespace

std::string QueryValue(const std::string& address, const std::string& key) {
    const std::string pattern = key + "=";
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = FindText(address, pattern, from);
        if (at == kNoMatch) return {};
        if (at > 0 && (address[at - 1] == '?' || address[at - 1] == '&')) {
            const std::size_t start = at + pattern.size();
            const std::size_t end = address.find_first_of("&#", start);
            return address.substr(start,
                                  end == std::string::npos ? std::string::npos : end - start);
        }
        from = at + 1;
    }
}

std::string WithoutQueryKey(const std::string& address, const std::string& key) {
    const std::string pattern = key + "=";
    std::string result = address;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = FindText(result, pattern, from);
        if (at == kNoMatch) return result;
        if (at == 0 || (result[at - 1] != '?' && result[at - 1] != '&')) {
            from = at + 1;
            continue;
        }
        std::size_t end = result.find('&', at);
        // "?key=1&x" keeps the "?", "&key=1" goes with its "&".
        if (end != std::string::npos) {
            result.erase(at, end + 1 - at);
        } else {
            result.erase(result[at - 1] == '&' ? at - 1 : at);
        }
        from = at > 0 ? at - 1 : 0;
    }
}

CategoryAddress ClassifyCategoryAddress(const std::string& address) {
    CategoryAddress category;
    // Each test that matches overwrites what an earlier one set.
    if (ContainsText(address, "scid=")) {
        category = {CategoryKind::ShopCategoryId, TrimBlanks(QueryValue(address, "scid"))};
    }
    if (ContainsText(address, "catId=")) {
        category = {CategoryKind::CategoryId, TrimBlanks(QueryValue(address, "catId"))};
    }
    if (ContainsText(address, "category-")) {
        category = {CategoryKind::CategoryId, TrimBlanks(TextBetween(address, "category-", "."))};
    }
    if (ContainsText(address, "searcy_type") || ContainsText(address, "categoryp")) {
        // The page number is appended to the query: a fragment left on the address (the
        // marketplace's own page links end in "#anchor") would swallow it, and every page
        // would be read as the first.
        // A page number already on the address would stand before the appended one and win.
        std::string key = TrimBlanks(address);
        if (const std::size_t hash = key.find('#'); hash != std::string::npos) key.resize(hash);
        category = {CategoryKind::SearchAddress, WithoutQueryKey(TrimBlanks(key), "pageNum")};
    }
    return category;
}

AddOutcome AddToList(const std::string& addressText, CaptureMode mode, ItemList& list,
                     ActivityLog& log, ListingCollector& collector,
                     const std::function<void()>& pumpEvents) {
    static const std::string kBadCategory = Gbk("  分类地址输入不正确，未识别到宝贝！\r\n");
    static const std::string kBadShop = Gbk("  店铺地址输入不正确，未识别到宝贝！\r\n");
    static const std::string kEmptyCategoryPage = Gbk("  店铺地址输入不正确，未识别到宝贝！1\r\n");
    static const std::string kNoCategoryItems = Gbk("  该分类未识别到宝贝！\r\n");
    static const std::string kNoShopItems = Gbk("  该店铺未识别到宝贝！\r\n");
    static const std::string kBusy =
        Gbk("  正在读取上一个店铺或分类的宝贝列表，请等读取完成后再添加！\r\n");

    if (PastedAddress(addressText).empty()) return AddOutcome::Nothing;
    if (mode == CaptureMode::NoMode) return AddOutcome::Nothing;
    const ListingPacing pacing = collector.Pacing();
    if (mode == CaptureMode::SingleItem) {
        return AddSingleItem(addressText, list, log, pacing, pumpEvents);
    }

    // One listing run at a time: the threads of a new run would share the page counter of the
    // one still reading.
    if (collector.Busy()) {
        Log(log, kBusy);
        return AddOutcome::Busy;
    }
    ListingRun run;
    bool busy = false;
    std::string address = PastedAddress(addressText);
    if (mode == CaptureMode::CategoryList) {
        CategoryAddress category = ClassifyCategoryAddress(address);
        FetchedPage page;
        bool fetched = false;
        if (category.key.empty() && MayBeShortLink(address)) {
            // A short link: the address it redirects to is classified instead.
            page = FetchPage(address, pumpEvents, pacing, log);
            fetched = true;
            if (!page.redirectedTo.empty()) {
                address = page.redirectedTo;
                category = ClassifyCategoryAddress(address);
            }
        }
        if (category.key.empty()) {
            Log(log, kBadCategory);
            return AddOutcome::NotRecognised;
        }
        run.categoryKind = category.kind;
        run.categoryKey = category.key;
        if (!fetched) page = FetchPage(address, pumpEvents, pacing, log);
        if (!page.failure.empty()) {
            LogFailedConnection(log, page);
        } else if (page.text.empty()) {
            Log(log, kEmptyCategoryPage);
        }
        run.scheme = SchemeOf(address);
        run.shopHost = HostOf(address);
        if (!DiscoverPages(page, mode, std::move(run), log, collector, busy)) {
            Log(log, kNoCategoryItems);
            return AddOutcome::NotRecognised;
        }
    } else {
        if (MayBeShortLink(address) && !IsItemHost(HostOf(address))) {
            const FetchedPage probe = FetchPage(address, pumpEvents, pacing, log);
            if (!probe.redirectedTo.empty()) address = probe.redirectedTo;
        }
        run.scheme = SchemeOf(address);
        run.shopHost = HostOf(address);
        if (SchemeLength(address) == 0 || run.shopHost.empty() || IsItemHost(run.shopHost)) {
            Log(log, kBadShop);
            return AddOutcome::NotRecognised;
        }
        const FetchedPage page =
            FetchPage(run.scheme + run.shopHost + "/search.htm?search=y", pumpEvents, pacing, log);
        if (!page.failure.empty()) {
            LogFailedConnection(log, page);
        } else if (page.text.empty()) {
            Log(log, kBadShop);
        }
        if (!DiscoverPages(page, mode, std::move(run), log, collector, busy)) {
            Log(log, kNoShopItems);
            return AddOutcome::NotRecognised;
        }
    }
    if (busy) {
        Log(log, kBusy);
        return AddOutcome::Busy;
    }
    return AddOutcome::ListingStarted;
}

}  // namespace tessaloom
