// Five listing threads over shops of many pages, cancelled at random moments and started again
// the moment the last run ended: every run ends, every page taken is read to its end, and the
// list holds whole pages of the shop, each item once and as the page shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "listing/add_to_list.h"
#include "listing_test_support.h"
#include "support/page_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ListingEnvironment;
using testsupport::RecordingLog;

constexpr std::size_t kItemsPerPage = 20;  // the sandbox's listing pages

class ListingStressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitWebGlobal();
        // A sandbox of its own: many pages, each a little slow, so that a cancel lands
        // mid-listing.
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.seed = 5;
        options.itemCount = 2000;
        options.latencyMs = 2;
        server_ = testsupport::StartSandbox(options);
        ASSERT_TRUE(server_);
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { SetCurrentEndpoints(testsupport::SandboxEndpoints(*server_)); }

    std::string ShopAddress(const std::string& host) const {
        return "http://" + host + ":" + std::to_string(server_->Port()) + "/";
    }

    // The rows are whole pages of the shop: each row is one of its items as the page shows
    // it, no item twice, and of every page either all items or none.
    void ExpectWholePages(const ItemList& list,
                          const std::vector<const sandbox::CatalogItem*>& items, bool complete) {
        std::map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < items.size(); ++i) position[items[i]->id] = i;
        std::map<std::size_t, std::size_t> perPage;
        std::set<std::string> seen;
        for (const ItemRow& row : list.Rows()) {
            auto at = position.find(row.id);
            ASSERT_NE(at, position.end()) << "not the shop's item: " << row.id;
            ASSERT_TRUE(seen.insert(row.id).second) << "read twice: " << row.id;
            const sandbox::CatalogItem& item = *items[at->second];
            EXPECT_EQ(row.name, DecodeHtmlReferences(item.title));
            EXPECT_EQ(row.price, item.price);
            EXPECT_EQ(row.address, "http://" + server_->HostPort() + "/item.htm?id=" + item.id);
            ++perPage[at->second / kItemsPerPage];
        }
        for (const auto& [page, count] : perPage) {
            const std::size_t size = std::min(kItemsPerPage, items.size() - page * kItemsPerPage);
            EXPECT_EQ(count, size) << "page " << page + 1 << " is not whole";
        }
        if (complete) {
            EXPECT_EQ(seen.size(), items.size());
        }
    }

    ListingEnvironment environment_;
    RecordingLog log_;
    static std::unique_ptr<sandbox::SandboxServer> server_;
};

std::unique_ptr<sandbox::SandboxServer> ListingStressTest::server_;

TEST_F(ListingStressTest, CancelAtRandomMomentsAndStartAgainAtOnce) {
    const unsigned seed = 4077;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    const auto& shops = server_->Catalog().Shops();
    ASSERT_GE(shops.size(), 4u);

    ItemList list;
    ListingCollector collector(list, log_);
    double typicalMs = 0;
    int runs = 0, cancelled = 0, modeDropped = 0;
    const int kRuns = 16;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const sandbox::CatalogShop& shop = shops[static_cast<std::size_t>(run) % 4];
        const auto items = server_->Catalog().ItemsOf(shop.host);
        ASSERT_GT(items.size(), 8 * kItemsPerPage);  // many pages for five threads
        list.Clear();
        const int doneLines = log_.Count("宝贝下载完成");
        const auto start = Clock::now();
        ASSERT_EQ(AddToList(ShopAddress(shop.host), CaptureMode::Shop, list, log_, collector),
                  AddOutcome::ListingStarted);
        ++runs;
        // A second start while the threads read is refused and changes nothing.
        if (run == 0) {
            EXPECT_EQ(AddToList(ShopAddress(shop.host), CaptureMode::Shop, list, log_, collector),
                      AddOutcome::Busy);
        }
        // The first runs go to their end and give the time a whole shop takes.
        const int action = run < 2 ? 0 : static_cast<int>(random() % 4);
        if (action != 0) {
            const double share = std::uniform_real_distribution<double>(0, 1.1)(random);
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<long>(typicalMs * share * 1000)));
            if (action == 3) {
                collector.SetCaptureMode(CaptureMode::NoMode);  // the rest give nothing
                ++modeDropped;
            } else {
                collector.Cancel();
                ++cancelled;
            }
        }
        ASSERT_TRUE(collector.WaitFor(std::chrono::seconds(90))) << "the listing did not end";
        if (run < 2) {
            typicalMs +=
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 2;
        }
        EXPECT_FALSE(collector.Busy());
        const ListingRun ended = collector.CurrentRun();
        EXPECT_EQ(collector.PagesRead(), ended.pagesTaken) << "a page taken was not read";
        ExpectWholePages(list, items, action == 0);
        if (action == 0) {
            EXPECT_EQ(log_.Count("宝贝下载完成"), doneLines + 1);
        }
    }
    std::printf("[ runs     ] %d runs: %d cancelled, %d lost their mode; a whole shop %.1f ms\n",
                runs, cancelled, modeDropped, typicalMs);

    // A collector that goes away while its threads read (the window closes) stops taking
    // pages, finishes those under way and leaves whole pages.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const sandbox::CatalogShop& shop = shops[static_cast<std::size_t>(round) % 4];
        ItemList own;
        {
            ListingCollector doomed(own, log_);
            ASSERT_EQ(AddToList(ShopAddress(shop.host), CaptureMode::Shop, own, log_, doomed),
                      AddOutcome::ListingStarted);
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<long>(typicalMs * 1000 * (random() % 100) / 100.0)));
        }
        ExpectWholePages(own, server_->Catalog().ItemsOf(shop.host), false);
    }
}

}  // namespace
}  // namespace tessaloom
