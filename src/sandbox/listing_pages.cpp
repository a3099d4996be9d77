// The marketplace's shop pages over the catalogue. A shop is named by the Host header:
// "shop3.localhost:PORT" (curl resolves every *.localhost name to the loopback without asking a
// resolver, so the shops work offline on the sandbox's one port). A first label in front of the
// shop's host picks the listing layout: "ordinary.", "wangpu.", "street.", "tmall.", or
// "plain." for pages in no known layout; without it the shop's own layout applies (shop 1
// ordinary, 2 wangpu, 3 street, 4 new mall, then again). Odd shops show the page indicator
// "page-info", even shops "ui-page-s-len".
//
// Routes: /search.htm (the shop's search page; scid=, catId=, categoryp= name a category;
// pageNum= the page), /category-<id>.htm (a category's first page), /item.htm?id= (a single
// item page, its item-number marker chosen by the item number, or by marker=0..2).
#include "listing_pages.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "listing_html.h"

namespace tessaloom::sandbox {
namespace {

constexpr int kItemsPerPage = 20;

struct ShopRequest {
    const CatalogShop* shop = nullptr;
    std::size_t shopIndex = 0;
    PageLayout layout = PageLayout::Ordinary;
};

std::string HostWithoutPort(const std::string& host) {
    const std::size_t colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

ShopRequest FindShopOf(const httplib::Request& request, const Catalog& catalog) {
    ShopRequest found;
    const std::string host = HostWithoutPort(request.get_header_value("Host"));
    const auto& shops = catalog.Shops();
    for (std::size_t i = 0; i < shops.size(); ++i) {
        const std::string& shopHost = shops[i].host;
        if (host == shopHost) {
            found = {&shops[i], i, static_cast<PageLayout>(i % 4)};
            return found;
        }
        if (host.size() > shopHost.size() + 1 &&
            host.compare(host.size() - shopHost.size(), shopHost.size(), shopHost) == 0 &&
            host[host.size() - shopHost.size() - 1] == '.') {
            const std::string label = host.substr(0, host.size() - shopHost.size() - 1);
            found = {&shops[i], i, static_cast<PageLayout>(i % 4)};
            if (label == "ordinary") found.layout = PageLayout::Ordinary;
            if (label == "wangpu") found.layout = PageLayout::Wangpu;
            if (label == "street") found.layout = PageLayout::ShopStreet;
            if (label == "tmall") found.layout = PageLayout::NewTmall;
            if (label == "plain") found.layout = PageLayout::NoLayout;
            return found;
        }
    }
    return found;
}

std::string PortOf(const httplib::Request& request) {
    const std::string host = request.get_header_value("Host");
    const std::size_t colon = host.rfind(':');
    return colon == std::string::npos ? std::string() : host.substr(colon);
}

// The category a listing address names: scid=, catId=, categoryp=, or the path's
// "category-<id>.htm"; empty for the whole shop.
std::string CategoryOf(const httplib::Request& request) {
    for (const char* key : {"scid", "catId", "categoryp"}) {
        if (request.has_param(key)) return request.get_param_value(key);
    }
    const std::string& path = request.path;
    const std::string prefix = "/category-";
    if (path.compare(0, prefix.size(), prefix) == 0) {
        const std::size_t dot = path.find('.', prefix.size());
        return path.substr(prefix.size(),
                           dot == std::string::npos ? std::string::npos : dot - prefix.size());
    }
    return {};
}

std::string NotFoundPage() {
    return "<html><head><title>404</title></head><body><p>The page you asked for is not "
           "here.</p></body></html>";
}

void ServeListing(const httplib::Request& request, httplib::Response& response,
                  const Catalog& catalog) {
    const ShopRequest shop = FindShopOf(request, catalog);
    if (shop.shop == nullptr) {
        response.set_content(NotFoundPage(), "text/html; charset=gbk");
        return;
    }
    const auto items = catalog.ItemsOf(shop.shop->host, CategoryOf(request));
    const int itemCount = static_cast<int>(items.size());
    ListingPage page;
    page.layout = shop.layout;
    page.indicator = shop.shopIndex % 2 == 0 ? PageIndicator::PageInfo : PageIndicator::UiPageSLen;
    page.shopName = shop.shop->name;
    page.itemCount = itemCount;
    page.pageTotal = (itemCount + kItemsPerPage - 1) / kItemsPerPage;
    const std::string pageNum = request.get_param_value("pageNum");
    page.page = pageNum.empty() ? 1 : std::atoi(pageNum.c_str());
    page.itemHost = "127.0.0.1" + PortOf(request);
    page.scheme = request.ssl != nullptr ? "https://" : "http://";
    if (page.page >= 1 && page.page <= page.pageTotal) {
        const int first = (page.page - 1) * kItemsPerPage;
        for (int i = first; i < itemCount && i < first + kItemsPerPage; ++i) {
            const CatalogItem& item = *items[static_cast<std::size_t>(i)];
            page.entries.push_back({item.id, item.title, item.price});
        }
    }
    response.set_content(ListingPageHtml(page), "text/html; charset=gbk");
}

void ServeItem(const httplib::Request& request, httplib::Response& response,
               const Catalog& catalog) {
    const CatalogItem* item = catalog.Find(request.get_param_value("id"));
    if (item == nullptr) {
        response.set_content(NotFoundPage(), "text/html; charset=gbk");
        return;
    }
    int marker = std::atoi(item->id.c_str()) % 3;
    if (request.has_param("marker")) marker = std::atoi(request.get_param_value("marker").c_str());
    if (marker < 0 || marker > 2) marker = 0;
    response.set_content(
        ItemPageHtml({item->id, item->title, item->price}, static_cast<ItemMarker>(marker)),
        "text/html; charset=gbk");
}

// The faults of the options, drawn per page request like the gateway's.
class PageFaults {
public:
    explicit PageFaults(const SandboxOptions& options) : options_(options) {}

    // True when the response is settled by a fault.
    bool Apply(httplib::Server& server, httplib::Response& response) {
        std::uint64_t state = Mix(options_.seed ^ (0x5A17ull << 40) ^ ++serial_);
        const double roll = static_cast<double>(state >> 11) / 9007199254740992.0;
        double bound = options_.errorShare;
        if (roll < bound) {
            response.status = 500;
            response.set_content("<html><body>Service unavailable</body></html>", "text/html");
            return true;
        }
        if (roll < (bound += options_.dropShare)) {
            response.set_content_provider(
                8192, "text/html",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return true;
        }
        if (roll < (bound += options_.hangShare)) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::seconds(options_.hangLimitSeconds);
            while (server.is_running() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            response.status = 504;
            return true;
        }
        if (roll < (bound += options_.garbageShare)) {
            std::string body(1024 + state % 4096, '\0');
            for (char& byte : body) {
                state = Mix(state);
                byte = static_cast<char>(state & 0xFF);
            }
            response.set_content(body, "text/html");
            return true;
        }
        return false;
    }

private:
    static std::uint64_t Mix(std::uint64_t value) {
        value += 0x9E3779B97F4A7C15ull;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        return value ^ (value >> 31);
    }
    const SandboxOptions& options_;
    std::atomic<std::uint64_t> serial_{0};
};

}  // namespace

void RegisterListingPages(httplib::Server& server, const Catalog& catalog,
                          const SandboxOptions& options) {
    // The routes share it; it goes with the last of them.
    auto faults = std::make_shared<PageFaults>(options);
    const int failingPage = options.failingPage;
    auto listing = [&server, &catalog, faults, failingPage](const httplib::Request& request,
                                                            httplib::Response& response) {
        if (failingPage > 0 && request.get_param_value("pageNum") == std::to_string(failingPage)) {
            response.status = 503;
            return;
        }
        if (faults->Apply(server, response)) return;
        ServeListing(request, response, catalog);
    };
    server.Get("/search.htm", listing);
    server.Get(R"(/category-\d+\.htm)", listing);
    server.Get("/item.htm", [&server, &catalog, faults](const httplib::Request& request,
                                                        httplib::Response& response) {
        if (faults->Apply(server, response)) return;
        ServeItem(request, response, catalog);
    });
}

}  // namespace tessaloom::sandbox
