// The add-to-list command against loopback page servers: single items, category addresses,
// shops, page discovery and the five listing threads.
#include "listing/add_to_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/recording_log.h"
#include "listing_html.h"
#include "listing_test_support.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

using sandbox::ItemMarker;
using sandbox::ListingEntry;
using sandbox::ListingPage;
using sandbox::PageIndicator;
using sandbox::PageLayout;
using testing_support::ListingEnvironment;
using testing_support::PageServer;
using testsupport::RecordingLog;

// Log lines are the environment's stamp followed by GBK text. Tests write messages in UTF-8, and
// this converts them for comparison.
std::string Line(const std::string& utf8Message) {
    return ListingEnvironment::Stamp() + Gbk(utf8Message);
}

// A shop whose listing pages hold `perPage` items each, numbered page * 1000 + position.
struct FakeShop {
    // Defaults: Wangpu layout, page-info indicator, three pages of four items, and no delay.
    PageLayout layout = PageLayout::Wangpu;
    PageIndicator indicator = PageIndicator::PageInfo;
    int pageTotal = 3;
    int perPage = 4;
    int delayMs = 0;
    // Pages answered with other bytes.
    std::map<int, std::string> specialPages;

    // Item numbers page * idStride + position: with more than idStride - 1 items a page, a
    // larger stride keeps every item number its own (the list holds each item once).
    int idStride = 1000;
    // Id always uses a stride of 1000, so it matches Serve's numbers only while idStride keeps
    // that value.
    static std::string Id(int page, int position) { return std::to_string(page * 1000 + position); }

    void Serve(const httplib::Request& request, httplib::Response& response) const {
        // The delay slows every answer, so a run lasts long enough to be refused, cancelled or
        // switched.
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const std::string pageNum = request.get_param_value("pageNum");
        // A missing pageNum counts as page 1, so the discovery address gets page 1's content.
        const int page = pageNum.empty() ? 1 : std::atoi(pageNum.c_str());
        // A special page replaces the whole answer with its own bytes, which can be empty, binary
        // or huge.
        if (auto special = specialPages.find(page); special != specialPages.end()) {
            response.set_content(special->second, "text/html");
            return;
        }
        ListingPage html;
        html.layout = layout;
        html.indicator = indicator;
        html.shopName = Gbk("测试小店");
        html.page = page;
        html.pageTotal = pageTotal;
        // The announced total is pageTotal × perPage; for example 23 × 4 = 92 appears in the count
        // line.
        html.itemCount = pageTotal * perPage;
        html.itemHost = "item.test";
        for (int i = 1; i <= perPage; ++i) {
            // Worked example with the default stride: page 2, position 3 gives id 2003, a name
            // ending in "2003" and the price "12003.00".
            html.entries.push_back({std::to_string(page * idStride + i),
                                    Gbk("宝贝 ") + std::to_string(page * idStride + i),
                                    "1" + std::to_string(page * idStride + i) + ".00"});
        }
        response.set_content(sandbox::ListingPageHtml(html), "text/html");
    }
};

class AddToListTest : public ::testing::Test {
protected:
    // collector_ is declared after list_ and log_ because it binds both at construction; being
    // declared last, it is destroyed first.
    ListingEnvironment environment_;
    RecordingLog log_;
    ItemList list_;
    ListingCollector collector_{list_, log_};
};

TEST_F(AddToListTest, SingleItemPagesWithEachMarker) {
    // The page is built from the id and the marker index m in the address, so one server covers
    // every marker.
    PageServer server([](const httplib::Request& request, httplib::Response& response) {
        const ListingEntry item{request.get_param_value("id"), Gbk("夏季 连衣裙"), "99.00"};
        const int marker = std::atoi(request.get_param_value("m").c_str());
        response.set_content(sandbox::ItemPageHtml(item, static_cast<ItemMarker>(marker)),
                             "text/html");
    });
    ListingCollector collector(list_, log_);
    // Markers 0 to 2 are cast to ItemMarker, and each address gets its own id, 550 to 552.
    for (int marker = 0; marker < 3; ++marker) {
        const std::string address = "http://" + server.HostPort() + "/item.htm?id=55" +
                                    std::to_string(marker) + "&m=" + std::to_string(marker);
        EXPECT_EQ(AddToList(address, CaptureMode::SingleItem, list_, log_, collector),
                  AddOutcome::ItemAdded);
        // A row holds the title, an empty second field, the address as given and the item id.
        EXPECT_EQ(list_.GetRow(marker),
                  (ItemRow{Gbk("夏季 连衣裙"), "", address, "55" + std::to_string(marker)}));
    }
    // Adding an item successfully writes no log line.
    EXPECT_TRUE(log_.Lines().empty());
    // The list holds each item once: the same item again is said and left out.
    const std::string again = "http://" + server.HostPort() + "/item.htm?id=550&m=0";
    // Id 550 is already in the list, so it is refused with one line and the row count stays 3.
    EXPECT_EQ(AddToList(again, CaptureMode::SingleItem, list_, log_, collector),
              AddOutcome::AlreadyListed);
    EXPECT_EQ(list_.RowCount(), 3u);
    EXPECT_EQ(log_.Lines(),
              std::vector<std::string>{Line("  该宝贝已经在列表中，未重复添加！\r\n")});
}

TEST_F(AddToListTest, SingleItemFailures) {
    PageServer server([](const httplib::Request& request, httplib::Response& response) {
        const std::string kind = request.get_param_value("kind");
        // Each kind lacks one thing: the id marker, the title, a non-blank id, or readable text.
        // Unknown kinds answer an empty page.
        if (kind == "no-id") response.set_content("<title>T</title>", "text/html");
        if (kind == "no-title") response.set_content("itemId:\"5\",", "text/html");
        if (kind == "blank-id") response.set_content("itemId:\" \",<title>T</title>", "text/html");
        if (kind == "spaced-title")
            response.set_content("itemId:'8',<title >T</title>", "text/html");
        if (kind == "binary") response.set_content(std::string("\0\0\xff", 3), "text/html");
    });
    ListingCollector collector(list_, log_);
    const std::string base = "http://" + server.HostPort() + "/item.htm?kind=";
    for (const std::string& address : {base + "no-id", base + "no-title", base + "blank-id",
                                       base + "binary", Gbk("请输入宝贝地址")}) {
        SCOPED_TRACE(address);
        const auto before = log_.Lines().size();
        EXPECT_EQ(AddToList(address, CaptureMode::SingleItem, list_, log_, collector),
                  AddOutcome::NotRecognised);
        // Exactly one line is written for each failure.
        ASSERT_EQ(log_.Lines().size(), before + 1);
        EXPECT_EQ(log_.Lines().back(), Line("  地址输入不正确，未识别到宝贝！\r\n"));
    }
    EXPECT_EQ(list_.RowCount(), 0u);
    // A refused connection is said as such, with the address and the cause.
    const std::string refused = "http://127.0.0.1:1/item.htm?id=1";
    // Nothing listens on port 1, so the connection is refused, and the line names both the address
    // and the cause.
    EXPECT_EQ(AddToList(refused, CaptureMode::SingleItem, list_, log_, collector),
              AddOutcome::ConnectionFailed);
    EXPECT_EQ(log_.Lines().back(), Line("  连接失败：") + refused + Gbk("（连接被拒绝）\r\n"));
    // "<title >" is the fallback title marker.
    EXPECT_EQ(AddToList(base + "spaced-title", CaptureMode::SingleItem, list_, log_, collector),
              AddOutcome::ItemAdded);
    // Blank addresses and no mode do nothing at all.
    EXPECT_EQ(AddToList(Gbk(" 　 "), CaptureMode::SingleItem, list_, log_, collector),
              AddOutcome::Nothing);
    EXPECT_EQ(AddToList(base + "no-id", CaptureMode::NoMode, list_, log_, collector),
              AddOutcome::Nothing);
    // Only the spaced-title page added a row.
    EXPECT_EQ(list_.RowCount(), 1u);
}

// An item page or a shop's first page that fails for a passing reason is read again, three
// tries in all as listing pages are; one that still fails is said with its cause, never as a
// wrong address.
TEST_F(AddToListTest, PassingFailuresWhileAddingAreTriedAgainAndNamed) {
    FakeShop shop;
    shop.pageTotal = 1;
    // The counter drops on every request. fetch_sub returns the value before the decrement, so N
    // makes the first N requests answer 500, and once the counter is negative nothing fails.
    std::atomic<int> failuresLeft{0};
    PageServer server([&](const httplib::Request& request, httplib::Response& response) {
        if (failuresLeft.fetch_sub(1) > 0) {
            response.status = 500;
            response.set_content("<html>busy</html>", "text/html");
            return;
        }
        // Item pages are answered here; every other path goes to the one-page shop.
        if (request.path == "/item.htm") {
            const ListingEntry item{request.get_param_value("id"), Gbk("连衣裙"), "9.00"};
            response.set_content(sandbox::ItemPageHtml(item, ItemMarker::DoubleQuoted),
                                 "text/html");
            return;
        }
        shop.Serve(request, response);
    });
    const std::string item = "http://" + server.HostPort() + "/item.htm?id=77";
    // A shop's root address is discovered through this search page.
    const std::string shopPage = "http://" + server.HostPort() + "/search.htm?search=y";
    struct Case {
        std::string address;
        CaptureMode mode;
        int failures;
        AddOutcome outcome;
        std::vector<std::string> lines;  // the first lines logged
    };
    const Case cases[] = {
        {item,
         CaptureMode::SingleItem,
         2,
         AddOutcome::ItemAdded,
         {"  " + item + " HTTP 500，0.001秒后重试（第 2/3 次）\r\n",
          "  " + item + " HTTP 500，0.002秒后重试（第 3/3 次）\r\n"}},
        {item,
         CaptureMode::SingleItem,
         3,
         AddOutcome::ConnectionFailed,
         {"  " + item + " HTTP 500，0.001秒后重试（第 2/3 次）\r\n",
          "  " + item + " HTTP 500，0.002秒后重试（第 3/3 次）\r\n",
          "  连接失败：" + item + "（HTTP 500）\r\n"}},
        {"http://" + server.HostPort() + "/",
         CaptureMode::Shop,
         2,
         AddOutcome::ListingStarted,
         {"  " + shopPage + " HTTP 500，0.001秒后重试（第 2/3 次）\r\n",
          "  " + shopPage + " HTTP 500，0.002秒后重试（第 3/3 次）\r\n",
          "  共搜索到：4 个商品\r\n"}},
        {"http://" + server.HostPort() + "/",
         CaptureMode::Shop,
         3,
         AddOutcome::NotRecognised,
         {"  " + shopPage + " HTTP 500，0.001秒后重试（第 2/3 次）\r\n",
          "  " + shopPage + " HTTP 500，0.002秒后重试（第 3/3 次）\r\n",
          "  连接失败：" + shopPage + "（HTTP 500）\r\n", "  共搜索到：0 个商品\r\n"}},
    };
    // Each case gets a cleared list, a fresh log and collector, and its own failure count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + std::to_string(c.failures));
        list_.Clear();
        RecordingLog log;
        ListingCollector collector(list_, log);
        const std::size_t before = server.Targets().size();
        failuresLeft = c.failures;
        EXPECT_EQ(AddToList(c.address, c.mode, list_, log, collector), c.outcome);
        // Waiting lets any listing thread finish before requests, lines and rows are counted.
        collector.Wait();
        // Worked example: with 2 failures, min(3, 3) = 3 tries, and a started shop run adds its
        // one page fetch for 4 requests; with 3 failures, there are 3 tries and nothing more.
        EXPECT_EQ(server.Targets().size() - before,
                  std::min<std::size_t>(static_cast<std::size_t>(c.failures) + 1, 3) +
                      (c.outcome == AddOutcome::ListingStarted ? 1 : 0));
        const std::vector<std::string> lines = log.Lines();
        ASSERT_GE(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], Line(c.lines[i]));
        // A passing failure is never reported as a wrong address.
        EXPECT_EQ(log.Count("地址输入不正确"), 0);
        // Expected rows: one for an added item, four for a run over the one-page shop, none
        // otherwise.
        EXPECT_EQ(list_.RowCount(), c.outcome == AddOutcome::ItemAdded        ? 1u
                                    : c.outcome == AddOutcome::ListingStarted ? 4u
                                                                              : 0u);
    }
}

TEST(CategoryAddressTest, KindsAndKeys) {
    struct Case {
        std::string address;
        CategoryKind kind;
        std::string key;
    };
    const std::string shop = "http://shop1.test/";
    // catId beats scid. A category-N.htm path gives a category id. Search addresses keep the
    // address without pageNum, fragment or trailing blank. "xscid" and an empty scid keep the
    // shop-category kind but give an empty key, so kind and key are decided separately.
    const Case cases[] = {
        {shop + "search.htm?search=y&scid=123&viewType=grid", CategoryKind::ShopCategoryId, "123"},
        {shop + "search.htm?scid=124&search=y", CategoryKind::ShopCategoryId, "124"},
        {shop + "search.htm?search=y&scid=125", CategoryKind::ShopCategoryId, "125"},
        {shop + "search.htm?scid=126#anchor", CategoryKind::ShopCategoryId, "126"},
        {shop + "search.htm?search=y&scid=1&catId=200&x=1", CategoryKind::CategoryId, "200"},
        {shop + "search.htm?catId=201", CategoryKind::CategoryId, "201"},
        {shop + "category-202.htm", CategoryKind::CategoryId, "202"},
        {shop + "category-203.htm?search=y&scid=9", CategoryKind::CategoryId, "203"},
        {shop + "search.htm?searcy_type=item&s=0 ", CategoryKind::SearchAddress,
         shop + "search.htm?searcy_type=item&s=0"},
        {shop + "search.htm?categoryp=50010850", CategoryKind::SearchAddress,
         shop + "search.htm?categoryp=50010850"},
        {shop + "search.htm?categoryp=50010850&pageNum=2#anchor", CategoryKind::SearchAddress,
         shop + "search.htm?categoryp=50010850"},
        {shop + "search.htm?search=y&xscid=5", CategoryKind::ShopCategoryId, ""},
        {shop + "search.htm?search=y&scid=&x", CategoryKind::ShopCategoryId, ""},
        {shop + "index.htm", CategoryKind::NoCategory, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const CategoryAddress category = ClassifyCategoryAddress(c.address);
        EXPECT_EQ(category.kind, c.kind);
        EXPECT_EQ(category.key, c.key);
    }
}

TEST(CategoryAddressTest, WithoutQueryKey) {
    // Every pageNum pair goes, together with its joining '&'. The '?' stays when pageNum was the
    // only pair, and "xpageNum" is left alone because only the whole name matches.
    const std::pair<std::string, std::string> cases[] = {
        {"http://s/a?pageNum=2", "http://s/a?"},
        {"http://s/a?pageNum=2&x=1", "http://s/a?x=1"},
        {"http://s/a?x=1&pageNum=2", "http://s/a?x=1"},
        {"http://s/a?x=1&pageNum=2&y=2&pageNum=3", "http://s/a?x=1&y=2"},
        {"http://s/a?xpageNum=2&y=1", "http://s/a?xpageNum=2&y=1"},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(WithoutQueryKey(address, "pageNum"), expected) << address;
    }
}

TEST(CategoryAddressTest, PageAddresses) {
    ListingRun run{"shop1.test:81", CategoryKind::ShopCategoryId, "12", 3, 0};
    // Shop mode ignores the category and appends only "&pageNum=N" after the '?'.
    EXPECT_EQ(ListingPageAddress(CaptureMode::Shop, run, 2),
              "http://shop1.test:81/search.htm?&pageNum=2");
    // Category pages add search, the scid or catId with the key, grid view, hot-sell order and
    // then the page number.
    EXPECT_EQ(ListingPageAddress(CaptureMode::CategoryList, run, 3),
              "http://shop1.test:81/search.htm?&search=y&scid=12&viewType=grid&orderType=_hotsell"
              "&pageNum=3");
    run.categoryKind = CategoryKind::CategoryId;
    EXPECT_EQ(ListingPageAddress(CaptureMode::CategoryList, run, 1),
              "http://shop1.test:81/search.htm?&search=y&catId=12&viewType=grid&orderType=_hotsell"
              "&pageNum=1");
    run.categoryKind = CategoryKind::SearchAddress;
    run.categoryKey = "http://s/search.htm?categoryp=1";
    // A search address uses its stored key address and appends the page number and "#anchor".
    EXPECT_EQ(ListingPageAddress(CaptureMode::CategoryList, run, 10),
              "http://s/search.htm?categoryp=1&pageNum=10#anchor");
    // Single-item mode and no mode have no listing page address.
    EXPECT_EQ(ListingPageAddress(CaptureMode::SingleItem, run, 1), "");
    EXPECT_EQ(ListingPageAddress(CaptureMode::NoMode, run, 1), "");
}

TEST_F(AddToListTest, ShopAddressesThatNameNoShop) {
    ListingCollector collector(list_, log_);
    for (const std::string& address :
         std::vector<std::string>{"http://item.test/x", "https://item.test",
                                  "http://detail.test/item.htm?id=1", "http:///"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(AddToList(address, CaptureMode::Shop, list_, log_, collector),
                  AddOutcome::NotRecognised);
        EXPECT_EQ(log_.Lines().back(), Line("  店铺地址输入不正确，未识别到宝贝！\r\n"));
    }
    // Four lines for four addresses shows that none of them was fetched.
    EXPECT_EQ(log_.Lines().size(), 4u);  // no fetch, no further line
}

TEST_F(AddToListTest, ShopOverManyPagesReadsEveryPageOnce) {
    FakeShop shop;
    shop.pageTotal = 23;
    std::atomic<int> calls{0};
    PageServer server([&](const httplib::Request& request, httplib::Response& response) {
        // Uneven answer times shuffle the order in which the threads finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(++calls * 7 % 23));
        shop.Serve(request, response);
    });
    ListingCollector collector(list_, log_);
    std::vector<int> progress;
    std::mutex progressMutex;
    // The listener is called from the listing threads, so a mutex guards progress; the total is 23
    // on every call.
    collector.SetProgressListener([&](int read, int total) {
        std::lock_guard lock(progressMutex);
        EXPECT_EQ(total, 23);
        progress.push_back(read);
    });
    ASSERT_EQ(AddToList("http://" + server.HostPort() + "/index.htm", CaptureMode::Shop, list_,
                        log_, collector),
              AddOutcome::ListingStarted);
    collector.Wait();

    // The first page once for discovery, then every page exactly once.
    std::multiset<std::string> targets;
    for (const auto& target : server.Targets()) targets.insert(target);
    // One discovery request, then each page address exactly once: 24 requests.
    EXPECT_EQ(targets.count("/search.htm?search=y"), 1u);
    for (int page = 1; page <= 23; ++page) {
        EXPECT_EQ(targets.count("/search.htm?&pageNum=" + std::to_string(page)), 1u) << page;
    }
    EXPECT_EQ(targets.size(), 24u);

    // Every row, each page's rows together and in page order.
    const std::vector<ItemRow> rows = list_.Rows();
    ASSERT_EQ(rows.size(), 23u * 4u);
    // Rows are checked in blocks of four: the block's page comes from its first id divided by
    // 1000, and positions 1 to 4 must follow in order.
    for (std::size_t i = 0; i < rows.size(); i += 4) {
        const int page = std::atoi(rows[i].id.c_str()) / 1000;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rows[i + k].id, FakeShop::Id(page, k + 1));
            EXPECT_EQ(rows[i + k].price, "1" + FakeShop::Id(page, k + 1) + ".00");
            EXPECT_EQ(rows[i + k].address, "http://item.test/item.htm?id=" + rows[i + k].id);
        }
    }

    const std::vector<std::string> lines = log_.Lines();
    // The minimum is two header lines, a reading line and a success line for each of the 23 pages,
    // and the closing line: 49.
    ASSERT_GE(lines.size(), 2u + 2u * 23u + 1u);
    EXPECT_EQ(lines[0], Line("  共搜索到：92 个商品\r\n"));
    EXPECT_EQ(lines[1], Line("  宝贝页码从第 1 页到第  23  页下载，总页码数是 23 页！\r\n"));
    EXPECT_EQ(log_.Count("正在读取宝贝列表"), 23);
    EXPECT_EQ(log_.Count("读取成功"), 23);
    EXPECT_EQ(log_.Count("宝贝下载完成"), 1);
    EXPECT_EQ(lines.back(), Line("  宝贝下载完成 【共提取了：  92  个宝贝】\r\n"));
    // Calls arrive in any order, so they are sorted; there is one per page and the highest is 23.
    std::sort(progress.begin(), progress.end());
    ASSERT_EQ(progress.size(), 23u);
    EXPECT_EQ(progress.back(), 23);
}

TEST_F(AddToListTest, AnnouncedPagesAreReadUpToTheBound) {
    FakeShop shop;
    // An announced total of 2147483647 pages with one item each, so reading has to stop at
    // kMaxListingPages.
    shop.pageTotal = 2147483647;
    shop.perPage = 1;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(AddToList("http://" + server.HostPort() + "/index.htm", CaptureMode::Shop, list_,
                        log_, collector),
              AddOutcome::ListingStarted);
    collector.Wait();
    // One discovery request plus the bound; the run's total is trimmed to the bound and the run
    // counts as cut short.
    EXPECT_EQ(server.Targets().size(), 1u + kMaxListingPages);  // discovery, then the bound
    EXPECT_EQ(list_.RowCount(), static_cast<std::size_t>(kMaxListingPages));
    EXPECT_EQ(collector.CurrentRun().pageTotal, kMaxListingPages);
    EXPECT_TRUE(collector.CutShort());
    EXPECT_EQ(log_.Count("  列表共 2147483647 页，超过 1000 页的上限，只读取前 1000 页！\r\n"), 1);
    EXPECT_EQ(log_.Count("宝贝下载完成"), 1);
}

TEST_F(AddToListTest, RowsStopAtTheBoundAndTheRunStopsReading) {
    FakeShop shop;
    shop.pageTotal = 80;
    // Pages of 2000 items would collide under the default stride of 1000, so a stride of 10000
    // keeps ids distinct: page 3, position 1500 gives 31500.
    shop.perPage = 2000;  // 160,000 rows announced
    shop.idStride = 10000;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(AddToList("http://" + server.HostPort() + "/index.htm", CaptureMode::Shop, list_,
                        log_, collector),
              AddOutcome::ListingStarted);
    collector.Wait();
    // 100000 rows are reached after 50 pages of 2000. The request bound also allows one page
    // already in flight for each listing thread.
    EXPECT_EQ(list_.RowCount(), kMaxListingRows);
    EXPECT_TRUE(collector.CutShort());
    EXPECT_EQ(log_.Count("  已提取 100000 个宝贝，达到上限，停止读取列表！\r\n"), 1);
    // No page is taken once the bound is reached: at most the pages already being read.
    EXPECT_LE(server.Targets().size(), 1u + 50u + kListingThreadCount);
    // A run cut short by the row bound writes no completion line.
    EXPECT_EQ(log_.Count("宝贝下载完成"), 0);
}

TEST_F(AddToListTest, AShortRunIsNotCutShort) {
    FakeShop shop;
    shop.pageTotal = 2;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(AddToList("http://" + server.HostPort() + "/index.htm", CaptureMode::Shop, list_,
                        log_, collector),
              AddOutcome::ListingStarted);
    collector.Wait();
    // Two pages of four give 8 rows, within every bound, so the run is not cut short.
    EXPECT_EQ(list_.RowCount(), 8u);
    EXPECT_FALSE(collector.CutShort());
}

TEST_F(AddToListTest, OnePageIsReadByOneThread) {
    FakeShop shop;
    shop.pageTotal = 1;
    // The single-page shop uses the other page indicator.
    shop.indicator = PageIndicator::UiPageSLen;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(
        AddToList("http://" + server.HostPort() + "/", CaptureMode::Shop, list_, log_, collector),
        AddOutcome::ListingStarted);
    collector.Wait();
    const std::vector<std::string> lines = log_.Lines();
    // Five lines: the count, the page range, the thread's reading line, its success line, and the
    // closing line.
    ASSERT_EQ(lines.size(), 5u);
    // The thread digit is read from just after the stamp and the GBK thread prefix, so the test
    // does not fix which of the threads took the page.
    const std::string thread =
        lines[2].substr(ListingEnvironment::Stamp().size() + Gbk("  线程：").size(), 1);
    EXPECT_EQ(lines[2], Line("  线程：" + thread + "  正在读取宝贝列表 第：  1 /1 页\r\n"));
    EXPECT_EQ(lines[3], Line("  线程：" + thread + "  读取成功，成功提取了：  4  个宝贝\r\n"));
    EXPECT_EQ(lines[4], Line("  宝贝下载完成 【共提取了：  4  个宝贝】\r\n"));
}

TEST_F(AddToListTest, EachLayoutThroughTheListingThreads) {
    // Each layout runs against its own server and list, so counts do not add up across layouts;
    // log_ is shared.
    for (PageLayout layout : {PageLayout::Ordinary, PageLayout::Wangpu, PageLayout::ShopStreet,
                              PageLayout::NewTmall, PageLayout::NoLayout}) {
        SCOPED_TRACE(static_cast<int>(layout));
        FakeShop shop;
        shop.layout = layout;
        shop.pageTotal = 6;
        PageServer server(
            [&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
        ItemList list;
        ListingCollector collector(list, log_);
        ASSERT_EQ(AddToList("http://" + server.HostPort() + "/", CaptureMode::Shop, list, log_,
                            collector),
                  AddOutcome::ListingStarted);
        collector.Wait();
        // A page with no known layout still starts a run but yields no rows.
        if (layout == PageLayout::NoLayout) {
            EXPECT_EQ(list.RowCount(), 0u);
            continue;
        }
        ASSERT_EQ(list.RowCount(), 24u);
        std::set<std::string> ids;
        for (const ItemRow& row : list.Rows()) {
            ids.insert(row.id);
            EXPECT_EQ(row.name, Gbk("宝贝 ") + row.id);
            EXPECT_EQ(row.price, "1" + row.id + ".00");
        }
        // 24 distinct ids: six pages of four, none repeated.
        EXPECT_EQ(ids.size(), 24u);
    }
}

TEST_F(AddToListTest, CategoryKindsReadTheirOwnPageAddresses) {
    FakeShop shop;
    shop.pageTotal = 2;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    struct Case {
        std::string path;
        std::string pageTarget;  // for page 2
    };
    // Each case is read once as given for discovery, then page 2 through the address built for its
    // kind. The search address's "#anchor" is a fragment, so it is absent from the target the
    // server receives.
    const Case cases[] = {
        {"/search.htm?scid=77",
         "/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell&pageNum=2"},
        {"/search.htm?search=y&catId=78",
         "/search.htm?&search=y&catId=78&viewType=grid&orderType=_hotsell&pageNum=2"},
        {"/category-79.htm",
         "/search.htm?&search=y&catId=79&viewType=grid&orderType=_hotsell&pageNum=2"},
        {"/search.htm?searcy_type=item&q=1", "/search.htm?searcy_type=item&q=1&pageNum=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ItemList list;
        ListingCollector collector(list, log_);
        ASSERT_EQ(AddToList("http://" + server.HostPort() + c.path, CaptureMode::CategoryList, list,
                            log_, collector),
                  AddOutcome::ListingStarted);
        collector.Wait();
        EXPECT_EQ(list.RowCount(), 8u);
        // The server and its targets are shared across cases; each path is distinct, so a count of
        // 1 holds case by case.
        const auto targets = server.Targets();
        EXPECT_EQ(std::count(targets.begin(), targets.end(), c.path), 1);
        EXPECT_EQ(std::count(targets.begin(), targets.end(), c.pageTarget), 1);
    }
}

TEST_F(AddToListTest, PageDiscoveryFailures) {
    FakeShop shop;
    PageServer server([&](const httplib::Request& request, httplib::Response& response) {
        const std::string path = request.path;
        // Three broken discovery pages: an empty one, one claiming zero pages, and one with a
        // count of 12 but a page indicator without '/'.
        if (path == "/none.htm") return;  // empty page
        if (path == "/zero.htm") {
            response.set_content("<span class=\"page-info\">1/0</span>", "text/html");
            return;
        }
        if (path == "/noslash.htm") {
            response.set_content(Gbk("共搜索到<span> 12 </span>个符合条件的商品。") +
                                     "<span class=\"page-info\">23</span>",
                                 "text/html");
            return;
        }
        shop.Serve(request, response);
    });
    ListingCollector collector(list_, log_);
    const std::string base = "http://" + server.HostPort();
    struct Case {
        std::string address;
        CaptureMode mode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {base + "/none.htm?scid=1",
         CaptureMode::CategoryList,
         {"  店铺地址输入不正确，未识别到宝贝！1\r\n", "  共搜索到： 个商品\r\n",
          "  该分类未识别到宝贝！\r\n"}},
        {base + "/zero.htm?scid=1",
         CaptureMode::CategoryList,
         {"  共搜索到： 个商品\r\n", "  该分类未识别到宝贝！\r\n"}},
        {base + "/noslash.htm?catId=1",
         CaptureMode::CategoryList,
         {"  共搜索到：12 个商品\r\n", "  该分类未识别到宝贝！\r\n"}},
        {base + "/search.htm?x=1",
         CaptureMode::CategoryList,
         {"  分类地址输入不正确，未识别到宝贝！\r\n"}},
        // A shop that cannot be reached is tried again as listing pages are, then said as
        // such, and the count names 0.
        {"http://127.0.0.1:1/",
         CaptureMode::Shop,
         {"  http://127.0.0.1:1/search.htm?search=y 连接被拒绝，0.001秒后重试（第 2/3 次）\r\n",
          "  http://127.0.0.1:1/search.htm?search=y 连接被拒绝，0.002秒后重试（第 3/3 次）\r\n",
          "  连接失败：http://127.0.0.1:1/search.htm?search=y（连接被拒绝）\r\n",
          "  共搜索到：0 个商品\r\n", "  该店铺未识别到宝贝！\r\n"}},
        {"http://127.0.0.1:1/search.htm?scid=4",
         CaptureMode::CategoryList,
         {"  http://127.0.0.1:1/search.htm?scid=4 连接被拒绝，0.001秒后重试（第 2/3 次）\r\n",
          "  http://127.0.0.1:1/search.htm?scid=4 连接被拒绝，0.002秒后重试（第 3/3 次）\r\n",
          "  连接失败：http://127.0.0.1:1/search.htm?scid=4（连接被拒绝）\r\n",
          "  共搜索到：0 个商品\r\n", "  该分类未识别到宝贝！\r\n"}},
    };
    // Every case must fail to start a run and log exactly the listed lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        RecordingLog log;
        EXPECT_EQ(AddToList(c.address, c.mode, list_, log, collector), AddOutcome::NotRecognised);
        std::vector<std::string> expected;
        for (const auto& line : c.lines) expected.push_back(Line(line));
        EXPECT_EQ(log.Lines(), expected);
    }
    // No failed discovery may leave the collector busy.
    EXPECT_FALSE(collector.Busy());
}

TEST_F(AddToListTest, BrokenPagesDuringARunAddNothingAndTheRunGoesOn) {
    FakeShop shop;
    shop.pageTotal = 5;
    std::string binary(100000, '\0');
    // Page 2 is empty, page 3 is 100000 bytes of varied values, and page 4 holds 3 MiB between its
    // markers.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 251);
    shop.specialPages[2] = "";
    shop.specialPages[3] = binary;
    shop.specialPages[4] = Gbk("排序") + "<a class=\"item-name\" href=\"" +
                           std::string(3 * 1024 * 1024, 'q') + Gbk("到第");
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(
        AddToList("http://" + server.HostPort() + "/", CaptureMode::Shop, list_, log_, collector),
        AddOutcome::ListingStarted);
    collector.Wait();
    // Only pages 1 and 5 give rows, yet all five count as read, and the run still reaches its
    // closing line.
    EXPECT_EQ(list_.RowCount(), 8u);  // pages 1 and 5
    EXPECT_EQ(log_.Count("读取成功"), 5);
    EXPECT_EQ(log_.Lines().back(), Line("  宝贝下载完成 【共提取了：  8  个宝贝】\r\n"));
}

TEST_F(AddToListTest, APageTheMatcherGivesUpOnIsNamedInTheLog) {
    FakeShop shop;
    shop.pageTotal = 2;
    shop.layout = PageLayout::NewTmall;
    std::string tail = "<a class=\"item-name\" x";
    // The item-name opening is followed by 5000 href fragments with no item match, which pushes
    // the matcher past its limit on page 2.
    for (int i = 0; i < 5000; ++i) tail += " href=\"id=x\" target=\"_blank\">";
    shop.specialPages[2] = Gbk("排序") + tail + Gbk("到第");
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { shop.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(
        AddToList("http://" + server.HostPort() + "/", CaptureMode::Shop, list_, log_, collector),
        AddOutcome::ListingStarted);
    collector.Wait();
    EXPECT_EQ(list_.RowCount(), 4u);
    EXPECT_EQ(log_.Count("读取成功"), 2);
    // Exactly one of the five threads writes the over-limit line for page 2.
    int named = 0;
    for (const std::string& line : log_.Lines()) {
        for (char thread = '1'; thread <= '5'; ++thread) {
            named += line == Line(std::string("  线程：") + thread +
                                  "  第 2 页超出识别限度，未识别的部分已跳过！\r\n");
        }
    }
    EXPECT_EQ(named, 1);
}

TEST_F(AddToListTest, OneListingRunAtATime) {
    FakeShop slow;
    // Ten pages at 150 ms each keep the run going while the next calls arrive.
    slow.pageTotal = 10;
    slow.delayMs = 150;
    PageServer server([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/item.htm") {
            response.set_content("itemId:\"9\",<title>T</title>", "text/html");
            return;
        }
        slow.Serve(request, response);
    });
    ListingCollector collector(list_, log_);
    const std::string base = "http://" + server.HostPort();
    ASSERT_EQ(AddToList(base + "/", CaptureMode::Shop, list_, log_, collector),
              AddOutcome::ListingStarted);
    // While a run is going, a second shop or category is refused with a line each time, two in
    // all, and nothing is added.
    EXPECT_EQ(AddToList(base + "/", CaptureMode::Shop, list_, log_, collector), AddOutcome::Busy);
    EXPECT_EQ(
        AddToList(base + "/search.htm?scid=3", CaptureMode::CategoryList, list_, log_, collector),
        AddOutcome::Busy);
    EXPECT_EQ(log_.Count("  正在读取上一个店铺或分类的宝贝列表，请等读取完成后再添加！\r\n"), 2);
    // A single item may still be added meanwhile.
    EXPECT_EQ(AddToList(base + "/item.htm?id=9", CaptureMode::SingleItem, list_, log_, collector),
              AddOutcome::ItemAdded);
    collector.Wait();
    // 41 rows: ten pages of four plus the single item.
    EXPECT_EQ(list_.RowCount(), 41u);
    // Once the run is over a new one starts.
    EXPECT_EQ(AddToList(base + "/", CaptureMode::Shop, list_, log_, collector),
              AddOutcome::ListingStarted);
    // The new run is cancelled so the test does not wait for all its pages.
    collector.Cancel();
    collector.Wait();
}

// A listing the user stops says how many of its pages it read; one that ends by itself, or
// with its collector, says nothing of the kind. The end listener hears the same.
TEST_F(AddToListTest, StoppedListingSaysHowManyPagesItRead) {
    FakeShop slow;
    slow.pageTotal = 20;
    slow.delayMs = 100;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { slow.Serve(r, s); });
    const std::string shop = "http://" + server.HostPort() + "/";
    std::mutex mutex;
    std::vector<std::string> ends;
    // The listener records "read/total" plus " stopped" when stopped. It runs on the collector's
    // side, so a mutex guards ends.
    const auto listen = [&](ListingCollector& collector) {
        collector.SetEndListener([&](int read, int total, bool stopped) {
            std::lock_guard lock(mutex);
            ends.push_back(std::to_string(read) + "/" + std::to_string(total) +
                           (stopped ? " stopped" : ""));
        });
    };
    {
        ListingCollector collector(list_, log_);
        listen(collector);
        ASSERT_EQ(AddToList(shop, CaptureMode::Shop, list_, log_, collector),
                  AddOutcome::ListingStarted);
        // Cancel right after the start: fewer than 20 pages are read, one stop line names the
        // count, and there is no completion line.
        collector.Cancel();
        collector.Wait();
        const int read = collector.PagesRead();
        EXPECT_LT(read, 20);
        EXPECT_EQ(log_.Count("  列表读取已停止：已读取 " + std::to_string(read) + " / 20 页\r\n"),
                  1);
        EXPECT_EQ(log_.Count("宝贝下载完成"), 0);
        std::lock_guard lock(mutex);
        EXPECT_EQ(ends, std::vector<std::string>{std::to_string(read) + "/20 stopped"});
    }
    log_.Clear();
    list_.Clear();
    ends.clear();
    {
        ListingCollector collector(list_, log_);
        listen(collector);
        ASSERT_EQ(AddToList(shop, CaptureMode::Shop, list_, log_, collector),
                  AddOutcome::ListingStarted);
        collector.Wait();
        // Cancel after a natural end changes nothing; ends holds only "20/20".
        collector.Cancel();  // after the end: nothing to stop
        std::lock_guard lock(mutex);
        EXPECT_EQ(ends, std::vector<std::string>{"20/20"});
    }
    {
        // The collector going away mid-run is no user's stop.
        ListingCollector collector(list_, log_);
        // The collector is destroyed at the end of this block while its run is still going, and no
        // stop line may follow.
        ASSERT_EQ(AddToList(shop, CaptureMode::Shop, list_, log_, collector),
                  AddOutcome::ListingStarted);
    }
    EXPECT_EQ(log_.Count("列表读取已停止"), 0);
}

TEST_F(AddToListTest, SwitchingTheModeMidRunStopsFurtherFetches) {
    FakeShop slow;
    slow.pageTotal = 20;
    slow.delayMs = 100;
    PageServer server([&](const httplib::Request& r, httplib::Response& s) { slow.Serve(r, s); });
    ListingCollector collector(list_, log_);
    ASSERT_EQ(
        AddToList("http://" + server.HostPort() + "/", CaptureMode::Shop, list_, log_, collector),
        AddOutcome::ListingStarted);
    // Switching to single-item mode mid-run ends the run: fewer than 21 targets means discovery
    // plus all 20 pages were not all fetched.
    collector.SetCaptureMode(CaptureMode::SingleItem);
    collector.Wait();
    EXPECT_LT(server.Targets().size(), 21u);
    EXPECT_EQ(log_.Count("读取成功"), 20);
}

// One host standing in for the marketplace as the phone and the browser show it: item pages
// with their markers, a phone page without them, short links that redirect, and a shop.
class PastedAddressAddTest : public AddToListTest {
protected:
    // The handler calls Serve on this object, and the item host is pointed at this server, so item
    // ids are read here.
    PastedAddressAddTest()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              Serve(request, response);
          }) {
        Endpoints endpoints = CurrentEndpoints();
        endpoints.itemHost = server_.HostPort();
        SetCurrentEndpoints(endpoints);
    }

    void Serve(const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        if (path == "/item.htm") {
            const std::string id = request.get_param_value("id");
            // The title holds "&amp;", which the rows expect decoded to '&'.
            response.set_content(
                "<title>" + Gbk("宝贝 ") + id + " A&amp;B</title>itemId:\"" + id + "\",",
                "text/html");
        } else if (path == "/awp/core/detail.htm") {
            // The phone page has neither id nor title markers, so the id must come from the
            // address and the item's own page is read.
            response.set_content("<title>phone page</title>", "text/html");
        } else if (path.rfind("/h.", 0) == 0) {
            // links_ is read by server threads and written by ShortLink on the test thread.
            std::lock_guard lock(linksMutex_);
            const auto link = links_.find(path);
            if (link != links_.end()) response.set_redirect(link->second);
        } else if (path == "/search.htm" || path.rfind("/category-", 0) == 0) {
            shop_.Serve(request, response);
        } else {
            response.status = 404;
        }
    }
    std::string Base() const { return "http://" + server_.HostPort(); }
    // The shop is the same server under a name of its own.
    std::string ShopHost() const { return "shop1.localhost:" + std::to_string(server_.Port()); }
    std::string ShopBase() const { return "http://" + ShopHost(); }
    // A short link (its path names nothing of the target) that redirects to `to`.
    std::string ShortLink(const std::string& to) {
        std::lock_guard lock(linksMutex_);
        // The path counts up with the number of links, so each short link is unique and names
        // nothing of its target.
        const std::string path = "/h.Ua" + std::to_string(links_.size());
        links_[path] = to;
        return "http://s.localhost:" + std::to_string(server_.Port()) + path + "?tk=x";
    }

    // server_ is declared last, so it starts only after shop_, the mutex and links_ exist, and
    // stops before they go.
    FakeShop shop_;
    std::mutex linksMutex_;
    std::map<std::string, std::string> links_;
    PageServer server_;
};

TEST_F(PastedAddressAddTest, SingleItemsAsPasted) {
    const std::string host = server_.HostPort();
    const std::string item = Base() + "/item.htm?id=";
    struct Case {
        std::string pasted;
        std::string id;       // the row's item number
        std::string address;  // the row's address
    };
    // The pasted forms include surrounding blanks and line ends, full-width blanks, no scheme, an
    // upper-case scheme, text around the address, short links, phone pages and a bare seven-digit
    // number; each must give the item's address on this server.
    const std::vector<Case> cases = {
        {item + "101", "101", item + "101"},
        {" \t" + item + "102\r\n", "102", item + "102"},
        {Gbk("　") + item + "103" + Gbk("　"), "103", item + "103"},
        {host + "/item.htm?id=104", "104", item + "104"},
        {"HTTP://" + host + "/item.htm?id=105", "105", item + "105"},
        {Gbk("【宝贝 A&B】") + item + "106" + Gbk(" 复制这条信息，打开手机淘宝"), "106",
         item + "106"},
        {ShortLink(item + "107"), "107", item + "107"},
        {Gbk("分享 ") + ShortLink(item + "108") + Gbk(" 复制"), "108", item + "108"},
        // A phone page on another host: the item's own page is read.
        {"http://h5.localhost:" + std::to_string(server_.Port()) +
             "/awp/core/detail.htm?spm=1&id=109",
         "109", item + "109"},
        {ShortLink("http://h5.localhost:" + std::to_string(server_.Port()) +
                   "/awp/core/detail.htm?id=110"),
         "110", item + "110"},
        {"  1234567  ", "1234567", item + "1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        ASSERT_EQ(AddToList(c.pasted, CaptureMode::SingleItem, list_, log_, collector_),
                  AddOutcome::ItemAdded);
        // Each row is appended at the end, and its title has the entity decoded.
        EXPECT_EQ(list_.GetRow(list_.RowCount() - 1),
                  (ItemRow{Gbk("宝贝 ") + c.id + " A&B", "", c.address, c.id}));
    }
    EXPECT_TRUE(log_.Lines().empty());
    // Blanks alone are nothing; a number too short is no item number.
    EXPECT_EQ(AddToList(" \t\r\n" + Gbk("　"), CaptureMode::SingleItem, list_, log_, collector_),
              AddOutcome::Nothing);
    // A five-digit number is too short to be an item number.
    EXPECT_EQ(AddToList("12345", CaptureMode::SingleItem, list_, log_, collector_),
              AddOutcome::NotRecognised);
    // The same item through another address is the same item.
    EXPECT_EQ(AddToList("101101", CaptureMode::SingleItem, list_, log_, collector_),
              AddOutcome::ItemAdded);
    EXPECT_EQ(
        AddToList(ShortLink(item + "101101"), CaptureMode::SingleItem, list_, log_, collector_),
        AddOutcome::AlreadyListed);
}

TEST_F(PastedAddressAddTest, ShopsAndCategoriesAsPasted) {
    shop_.pageTotal = 1;
    shop_.perPage = 2;
    const std::string host = ShopHost();
    struct Case {
        CaptureMode mode;
        std::string pasted;
    };
    // Shop and category forms, including short links, must all resolve to the same shop host.
    const std::vector<Case> cases = {
        {CaptureMode::Shop, ShopBase()},
        {CaptureMode::Shop, "  " + host + "\r\n"},
        {CaptureMode::Shop, Gbk("【店铺】") + ShopBase() + "/index.htm" + Gbk(" 复制")},
        {CaptureMode::Shop, ShortLink(ShopBase() + "/index.htm")},
        {CaptureMode::CategoryList, host + "/search.htm?search=y&scid=5&x=1"},
        {CaptureMode::CategoryList, ShortLink(ShopBase() + "/category-77.htm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        ItemList list;
        ListingCollector collector(list, log_);
        ASSERT_EQ(AddToList(c.pasted, c.mode, list, log_, collector), AddOutcome::ListingStarted);
        collector.Wait();
        // The run's shop host shows the pasted form was resolved to the shop itself.
        EXPECT_EQ(collector.CurrentRun().shopHost, host);
        EXPECT_EQ(list.RowCount(), 2u);
    }
}

TEST_F(PastedAddressAddTest, CollectingTheSameShopTwiceListsEachItemOnce) {
    shop_.pageTotal = 3;
    ASSERT_EQ(AddToList(ShopBase() + "/", CaptureMode::Shop, list_, log_, collector_),
              AddOutcome::ListingStarted);
    collector_.Wait();
    ASSERT_EQ(list_.RowCount(), 12u);
    EXPECT_EQ(log_.Count("已跳过重复宝贝"), 0);
    // A second run over the same shop adds nothing, counts all 12 items as skipped, and closes
    // with the skipped line.
    ASSERT_EQ(AddToList(ShopBase() + "/", CaptureMode::Shop, list_, log_, collector_),
              AddOutcome::ListingStarted);
    collector_.Wait();
    EXPECT_EQ(list_.RowCount(), 12u);
    EXPECT_EQ(collector_.DuplicatesSkipped(), 12u);
    EXPECT_EQ(log_.Lines().back(), Line("  已跳过重复宝贝（宝贝ID已在列表中）：12 个\r\n"));
}

}  // namespace
}  // namespace tessaloom
