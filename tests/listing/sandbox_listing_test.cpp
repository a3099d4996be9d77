// Collection against the sandbox's shop pages: every shop layout, every kind of category
// address, single items with each marker, and pages that fail.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "listing/add_to_list.h"
#include "listing_test_support.h"
#include "support/page_text.h"

namespace tessaloom {
namespace {

using testing_support::ListingEnvironment;
using testsupport::RecordingLog;

// Members are built before SetUp runs, so ListingEnvironment first sets its own test endpoints and
// fixed clock, and SetUp then points the endpoints at the shared sandbox; RecordingLog collects
// each logged line for counting.
class SandboxListingTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentEndpoints(testsupport::SandboxEndpoints(*server_)); }
    // All shop hosts share the sandbox's one port, so in these tests only the host name, and the
    // prefix put before it, tells the shop and its page layout apart.
    std::string ShopBase(const std::string& host) const {
        return "http://" + host + ":" + std::to_string(server_->Port());
    }
    // Rows by item number; fails on an item read twice.
    static std::map<std::string, ItemRow> ById(const ItemList& list) {
        // A std::map keeps the rows ordered by item number, and each id can appear only once in
        // it.
        std::map<std::string, ItemRow> rows;
        for (const ItemRow& row : list.Rows()) {
            // emplace returns false when the id is already present, so the first row is kept and
            // each later row with that id is reported.
            EXPECT_TRUE(rows.emplace(row.id, row).second) << "read twice: " << row.id;
        }
        return rows;
    }
    void ExpectItems(const ItemList& list, const std::vector<const sandbox::CatalogItem*>& items) {
        const auto rows = ById(list);
        // Equal counts together with every catalogue item being found means the list holds no
        // extra rows.
        EXPECT_EQ(rows.size(), items.size());
        for (const sandbox::CatalogItem* item : items) {
            auto row = rows.find(item->id);
            ASSERT_NE(row, rows.end()) << "lost: " << item->id;
            // The catalogue holds titles as the pages write them, references and all.
            EXPECT_EQ(row->second.name, DecodeHtmlReferences(item->title));
            EXPECT_EQ(row->second.price, item->price);
            // Each row's address is rebuilt on the sandbox's own host and port, whatever shop host
            // the listing was read from.
            EXPECT_EQ(row->second.address,
                      "http://" + server_->HostPort() + "/item.htm?id=" + item->id);
        }
    }

    ListingEnvironment environment_;
    RecordingLog log_;
    // One sandbox shared by all tests; only the fault test below starts a server of its own.
    sandbox::SandboxServer* server_ = &testsupport::SharedSandbox();
};

TEST_F(SandboxListingTest, WholeShopsInEveryLayout) {
    const auto& catalog = server_->Catalog();
    const std::string shop = catalog.Shops()[0].host;
    const auto items = catalog.ItemsOf(shop);
    // More than 40 items means the shop spreads over several listing pages, so following the pages
    // is tested as well.
    ASSERT_GT(items.size(), 40u);  // several pages
    // The empty prefix is the shop's bare host; each other prefix serves the same items in another
    // layout.
    for (const std::string prefix : {"", "ordinary.", "wangpu.", "street.", "tmall."}) {
        SCOPED_TRACE(prefix);
        ItemList list;
        ListingCollector collector(list, log_);
        ASSERT_EQ(AddToList(ShopBase(prefix + shop) + "/index.htm", CaptureMode::Shop, list, log_,
                            collector),
                  AddOutcome::ListingStarted);
        // Rows are checked only after Wait, since ListingStarted means the listing goes on after
        // AddToList returns.
        collector.Wait();
        ExpectItems(list, items);
    }
    // Each shop's own layout.
    for (std::size_t s = 1; s < 4; ++s) {
        const std::string host = catalog.Shops()[s].host;
        ItemList list;
        ListingCollector collector(list, log_);
        ASSERT_EQ(AddToList(ShopBase(host) + "/", CaptureMode::Shop, list, log_, collector),
                  AddOutcome::ListingStarted);
        collector.Wait();
        ExpectItems(list, catalog.ItemsOf(host));
    }
}

TEST_F(SandboxListingTest, PagesInNoLayoutGiveNoRows) {
    const std::string shop = server_->Catalog().Shops()[0].host;
    ItemList list;
    ListingCollector collector(list, log_);
    // The plain. prefix serves pages in none of the layouts, yet the listing still starts and runs
    // to its end.
    ASSERT_EQ(AddToList(ShopBase("plain." + shop) + "/", CaptureMode::Shop, list, log_, collector),
              AddOutcome::ListingStarted);
    collector.Wait();
    EXPECT_EQ(list.RowCount(), 0u);
    // Exactly one completion line shows the listing finished once even though it read nothing.
    EXPECT_EQ(log_.Count("宝贝下载完成"), 1);
}

TEST_F(SandboxListingTest, EveryKindOfCategoryAddress) {
    const auto& catalog = server_->Catalog();
    const sandbox::CatalogShop& shop = catalog.Shops()[1];
    for (const sandbox::CatalogCategory& category : shop.categories) {
        const auto items = catalog.ItemsOf(shop.host, category.id);
        // Categories without items are skipped, because an empty list would pass ExpectItems
        // without testing anything.
        if (items.empty()) continue;
        const std::string base = ShopBase(shop.host);
        // Five ways of writing the same category's address; each one must give exactly that
        // category's items.
        for (const std::string& address :
             {base + "/search.htm?scid=" + category.id,
              base + "/search.htm?search=y&scid=" + category.id + "&orderType=hotsell",
              base + "/search.htm?search=y&catId=" + category.id,
              base + "/category-" + category.id + ".htm",
              base + "/search.htm?searcy_type=item&categoryp=" + category.id}) {
            SCOPED_TRACE(address);
            ItemList list;
            ListingCollector collector(list, log_);
            ASSERT_EQ(AddToList(address, CaptureMode::CategoryList, list, log_, collector),
                      AddOutcome::ListingStarted);
            collector.Wait();
            ExpectItems(list, items);
        }
    }
}

TEST_F(SandboxListingTest, SingleItemsWithEachMarker) {
    const auto& item = server_->Catalog().Items()[5];
    ItemList list;
    ListingCollector collector(list, log_);
    // One collector serves all three calls, because a single item is added at once (ItemAdded) and
    // no listing has to be waited for.
    for (int marker = 0; marker < 3; ++marker) {
        const std::string address = "http://" + server_->HostPort() + "/item.htm?id=" + item.id +
                                    "&marker=" + std::to_string(marker);
        list.Clear();  // the list holds each item once
        ASSERT_EQ(AddToList(address, CaptureMode::SingleItem, list, log_, collector),
                  AddOutcome::ItemAdded);
        // A single item's row holds the decoded title, an empty price, the address as given with
        // its marker, and the id.
        EXPECT_EQ(list.GetRow(0),
                  (ItemRow{DecodeHtmlReferences(item.title), "", address, item.id}));
    }
    // An id the catalogue does not hold gives NotRecognised, and no row is checked.
    EXPECT_EQ(AddToList("http://" + server_->HostPort() + "/item.htm?id=1", CaptureMode::SingleItem,
                        list, log_, collector),
              AddOutcome::NotRecognised);
}

TEST_F(SandboxListingTest, FaultyPagesNeitherHangNorDuplicate) {
    sandbox::SandboxOptions options = testsupport::SandboxDefaults();
    // A fixed seed makes the same pages fail in the same way on each run; a hang lasts at most one
    // second, so no attempt waits long.
    options.seed = 3;
    options.latencyMs = 5;
    options.errorShare = 0.15;
    options.dropShare = 0.15;
    options.garbageShare = 0.15;
    options.hangShare = 0.05;
    options.hangLimitSeconds = 1;
    const auto faultyServer = testsupport::StartSandbox(options);
    ASSERT_TRUE(faultyServer);
    const sandbox::SandboxServer& faulty = *faultyServer;
    SetCurrentEndpoints(testsupport::SandboxEndpoints(faulty, 3));

    const std::string shop = faulty.Catalog().Shops()[0].host;
    const auto items = faulty.Catalog().ItemsOf(shop);
    std::set<std::string> known;
    for (const auto* item : items) known.insert(item->id);
    int started = 0;
    // Six separate attempts, each with a new list and collector, so a fault met in one attempt
    // does not carry over to the next.
    for (int attempt = 0; attempt < 6; ++attempt) {
        ItemList list;
        ListingCollector collector(list, log_);
        // Short retry pacing set on the collector itself, so pages that fail are tried again
        // quickly.
        collector.SetPacing(
            ListingPacing{{std::chrono::milliseconds(1), std::chrono::milliseconds(2)}});
        const AddOutcome outcome =
            AddToList("http://" + shop + ":" + std::to_string(faulty.Port()) + "/",
                      CaptureMode::Shop, list, log_, collector);
        if (outcome != AddOutcome::ListingStarted) continue;  // the first page failed
        ++started;
        collector.Wait();
        // Faults may lose rows, but each row must be a real item of the shop, read only once (ById
        // reports repeats), and there can never be more rows than the shop holds.
        for (const auto& [id, row] : ById(list)) EXPECT_TRUE(known.count(id)) << id;
        EXPECT_LE(list.RowCount(), items.size());
    }
    // At least one attempt must get past its first page, or the checks above would have run on
    // nothing.
    EXPECT_GT(started, 0);
}

}  // namespace
}  // namespace tessaloom
