// The run's picture store: each address downloaded once for every item that names it (also
// while its download is on its way), a failure not kept but asked again after the pause,
// pictures past the memory bound kept in files of a folder that goes at the end; a
// description's background pictures handed to the pool with the item's others; and workers
// that fetch their next item while the pool downloads their last one's pictures. Against a
// local picture service.
#include "package/picture_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "common/text_count.h"
#include "fault/package_check.h"
#include "fixture_service.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "package/picture_fetch.h"
#include "package/pictures.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/md5.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class PictureStoreTest : public ::testing::Test {
protected:
    void SetUp() override { InitWebGlobal(); }
    std::string Picture(const std::string& path) const { return service_.Base() + path; }
    DownloadRequest Request(const std::string& path) const {
        DownloadRequest request;
        request.url = Picture(path);
        return request;
    }
    DownloadResult Fetch(PictureStore& store, const std::string& path) {
        return store.Take(store.Want(Request(path)), Request(path));
    }
    std::string SavePath() const { return folder_.File("pkg.csv"); }
    // A whole run of the list's items, the description pictures saved; its summary.
    RunSummary Run(ItemList& list) {
        SettingsPage page;
        page.selectedLayout = PackageLayout::Version5;
        FixedSettings settings;
        settings.SetPage(page);
        settings.SetProgram(ProgramOptions{PictureMode::AllDescriptionPictures,
                                           PictureFailurePolicy::Delete, PackageLayout::Version5});
        testsupport::RecordingLog log;
        testsupport::RecordingEvents events;
        const CredentialList credentials = {{"k1", "s1"}};
        GenerationJob job(list, log, settings, events, credentials, service_.Services());
        job.SetMallHost("mall.example");
        EXPECT_EQ(job.StartRun(SavePath()), StartResult::Started);
        EXPECT_TRUE(events.WaitFinished(1, std::chrono::minutes(2)));
        job.WaitForWorkers();
        return events.FinishedCount() > 0 ? events.At(0) : RunSummary{};
    }

    testsupport::FixtureService service_;
    testsupport::TempFolder folder_;
};

// Twenty items share a description picture, a main picture and a property picture (each
// also has a main picture of its own): every address is asked once in the run, though the
// shared ones answer slowly enough for items to wait for a download on its way, and every
// item's row and folder hold its copies.
TEST_F(PictureStoreTest, TwentyItemsSharingThreePicturesAskEachAddressOnce) {
    FixedClock clock{LocalTime{2026, 3, 1, 9, 5, 3, 7}};
    SetClockForTesting(&clock);
    const std::vector<std::pair<std::string, std::string>> shared = {
        {"/pic/banner.jpg", "\xFF\xD8 banner"},
        {"/pic/main.png", "\x89PNG\r\n\x1A\n main"},
        {"/pic/prop.gif", "GIF89a prop"}};
    for (const auto& [path, bytes] : shared) {
        service_.SetPicture(path, bytes);
        service_.DelayPicture(path, std::chrono::milliseconds(150));
    }
    constexpr int kItems = 20;
    ItemList list;
    for (int i = 1; i <= kItems; ++i) {
        const std::string own = "/pic/own" + std::to_string(i) + ".jpg";
        service_.SetPicture(own, "\xFF\xD8 own " + std::to_string(i));
        service_.SetItem(
            std::to_string(i),
            Gbk("<item_get_response><item><title>T" + std::to_string(i) +
                "</title><desc>&lt;IMG src=&quot;" + Picture("/pic/banner.jpg") +
                "&quot;&gt;</desc><item_imgs><item_img><url>" + Picture("/pic/main.png") +
                "</url></item_img><item_img><url>" + Picture(own) +
                "</url></item_img></item_imgs><prop_imgs><prop_img><properties>1:2</properties>"
                "<url>" +
                Picture("/pic/prop.gif") +
                "</url></prop_img></prop_imgs></item></item_get_response>"));
        list.AppendRow({"n", "", "", std::to_string(i)});
    }
    const RunSummary summary = Run(list);
    SetClockForTesting(nullptr);
    ASSERT_EQ(summary.successCount, kItems);
    const std::string savePath = SavePath();

    for (const auto& [path, bytes] : shared) {
        EXPECT_EQ(service_.PictureRequestCount(path), 1) << path;
    }
    for (int i = 1; i <= kItems; ++i) {
        const std::string own = "/pic/own" + std::to_string(i) + ".jpg";
        EXPECT_EQ(service_.PictureRequestCount(own), 1) << own;
    }

    const fault::PackageCheck check = fault::CheckPackageFile(savePath, PackageLayout::Version5);
    ASSERT_TRUE(check.Sound(kItems)) << check.Problem(kItems);
    ASSERT_EQ(check.pictureNames.size(), 3u * kItems);
    const std::string pictures = folder_.File("pkg");
    int mains = 0;
    int properties = 0;
    int owns = 0;
    for (const std::string& name : check.pictureNames) {
        const std::string bytes = ReadFile(pictures + "/" + name + ".tbi");
        mains += bytes == shared[1].second;
        properties += bytes == shared[2].second;
        owns += bytes.rfind("\xFF\xD8 own ", 0) == 0;
    }
    EXPECT_EQ(mains, kItems);
    EXPECT_EQ(properties, kItems);
    EXPECT_EQ(owns, kItems);
    // Each description names its own folder's copy (and the address no longer).
    const std::string package = ReadFile(savePath);
    const std::string banner = Md5Short(service_.HostPort() + "/pic/banner.jpg") + ".jpg";
    EXPECT_EQ(testsupport::CountOf(package, banner), kItems);
    EXPECT_EQ(testsupport::CountOf(package, "/pic/banner.jpg"), 0);
    for (int i = 1; i <= kItems; ++i) {
        const std::string file = pictures + "/T" + std::to_string(i) + "/" + banner;
        EXPECT_EQ(ReadFile(file), shared[0].second) << file;
    }
    EXPECT_FALSE(fs::exists(PictureStore::SpillFolderFor(savePath)));
}

// The description's background picture is asked with the item's other pictures, not after
// the picture tags' pass has taken its (slow) picture: it goes out before the last of twenty
// main pictures, which wait for places on the host.
TEST_F(PictureStoreTest, ABackgroundPictureIsAskedWithTheOthers) {
    service_.SetPicture("/pic/tag.jpg", "\xFF\xD8 tag");
    service_.DelayPicture("/pic/tag.jpg", std::chrono::milliseconds(300));
    service_.SetPicture("/pic/back.jpg", "\xFF\xD8 back");
    std::string mains;
    for (int i = 1; i <= 20; ++i) {
        const std::string path = "/pic/m" + std::to_string(i) + ".jpg";
        service_.SetPicture(path, "\xFF\xD8 " + path);
        mains += "<item_img><url>" + Picture(path) + "</url></item_img>";
    }
    // The description's clean-up doubles every quote: background=""…"" is what the second
    // pass looks for.
    service_.SetItem(
        "1", Gbk("<item_get_response><item><title>T</title><desc>&lt;IMG src=&quot;" +
                 Picture("/pic/tag.jpg") + "&quot;&gt;&lt;div background=&quot;" +
                 Picture("/pic/back.jpg") + "&quot;&gt;&lt;/div&gt;</desc><item_imgs>" + mains +
                 "</item_imgs></item></item_get_response>"));
    ItemList list;
    list.AppendRow({"n", "", "", "1"});
    ASSERT_EQ(Run(list).successCount, 1);
    const std::vector<std::string> requests = service_.PictureRequests();
    const auto at = [&requests](const std::string& path) {
        return std::find(requests.begin(), requests.end(), path) - requests.begin();
    };
    EXPECT_LT(at("/pic/back.jpg"), at("/pic/m20.jpg"));
    EXPECT_EQ(service_.PictureRequestCount("/pic/back.jpg"), 1);
    const std::string back =
        folder_.File("pkg") + "/T/" + Md5Short(service_.HostPort() + "/pic/back.jpg") + ".jpg";
    EXPECT_EQ(ReadFile(back), "\xFF\xD8 back");
}

// Ten items, five workers, and the first five items' pictures held back by the server: every
// worker still fetches its next item meanwhile, and the run ends with all ten once the
// pictures come.
TEST_F(PictureStoreTest, WorkersFetchTheirNextItemWhileThePicturesDownload) {
    constexpr int kItems = 10;
    ItemList list;
    for (int i = 1; i <= kItems; ++i) {
        const std::string path = "/pic/m" + std::to_string(i) + ".jpg";
        service_.SetPicture(path, "\xFF\xD8 " + path);
        if (i <= 5) service_.DelayPicture(path, std::chrono::seconds(60));
        service_.SetItem(std::to_string(i),
                         Gbk("<item_get_response><item><title>T" + std::to_string(i) +
                             "</title><desc></desc><item_imgs><item_img><url>" + Picture(path) +
                             "</url></item_img></item_imgs></item></item_get_response>"));
        list.AppendRow({"n", "", "", std::to_string(i)});
    }
    FixedSettings settings;
    settings.SetProgram(
        ProgramOptions{PictureMode::None, PictureFailurePolicy::Delete, PackageLayout::Version5});
    testsupport::RecordingLog log;
    testsupport::RecordingEvents events;
    const CredentialList credentials = {{"k1", "s1"}};
    GenerationJob job(list, log, settings, events, credentials, service_.Services());
    job.SetMallHost("mall.example");
    ASSERT_EQ(job.StartRun(folder_.File("pkg.csv")), StartResult::Started);
    // Bounded far below the pictures' hold, which only the release ends.
    bool allAsked = false;
    for (int i = 0; i < 2000 && !allAsked; ++i) {
        allAsked = service_.Calls().size() >= static_cast<std::size_t>(kItems);
        if (!allAsked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(allAsked);
    EXPECT_EQ(events.FinishedCount(), 0u);
    service_.ReleasePictures();
    ASSERT_TRUE(events.WaitFinished(1, std::chrono::minutes(2)));
    job.WaitForWorkers();
    EXPECT_EQ(events.At(0).successCount, kItems);
    EXPECT_EQ(events.At(0).itemsWithMissingPictures, 0);
}

// A failed download is handed to whoever waited for it and then forgotten: the next ask
// downloads the address again, no sooner than the pacing's pause after the failure; a picture
// is kept, and asked no more.
TEST_F(PictureStoreTest, AFailureIsNotKeptAndIsAskedAgainOnlyAfterThePause) {
    service_.FailPicture("/pic/flaky.jpg", 503);
    RetryPacing pacing;
    pacing.pauses[0] = std::chrono::milliseconds(300);
    DownloadPool pool;
    PictureStore store(pool, "", pacing);

    const auto asked = std::chrono::steady_clock::now();
    const PictureStore::Ticket first = store.Want(Request("/pic/flaky.jpg"));
    EXPECT_EQ(store.Want(Request("/pic/flaky.jpg")), first);  // on its way: the same download
    const DownloadResult failed = store.Take(first, Request("/pic/flaky.jpg"));
    EXPECT_EQ(failed.web.status, 503);
    EXPECT_EQ(store.Take(first, Request("/pic/flaky.jpg")).web.status, 503);  // it waited for it
    EXPECT_EQ(service_.PictureRequestCount("/pic/flaky.jpg"), 1);

    service_.SetPicture("/pic/flaky.jpg", "\xFF\xD8 mended");
    service_.MendPicture("/pic/flaky.jpg");
    const DownloadResult mended = Fetch(store, "/pic/flaky.jpg");
    // The failure ended after the first ask; the second download went out the pause later.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
    EXPECT_EQ(mended.web.status, 200);
    EXPECT_EQ(mended.web.body, "\xFF\xD8 mended");
    EXPECT_EQ(service_.PictureRequestCount("/pic/flaky.jpg"), 2);

    EXPECT_EQ(Fetch(store, "/pic/flaky.jpg").web.body, "\xFF\xD8 mended");
    EXPECT_EQ(service_.PictureRequestCount("/pic/flaky.jpg"), 2);
    EXPECT_EQ(store.Tally().downloads, 2);
    EXPECT_EQ(store.Tally().stored, 1);
}

// Past the memory bound pictures go to files in the store's folder (what a killed run left
// there is gone first) and come back byte for byte; Close removes the folder, and an address
// whose file went with it is downloaded again.
TEST_F(PictureStoreTest, PicturesPastTheMemoryBoundSpillToAFolderThatCloseRemoves) {
    const std::string spill = PictureStore::SpillFolderFor(folder_.File("pkg.csv"));
    EXPECT_EQ(spill, folder_.File(".pkg.csv.pictures"));
    ASSERT_TRUE(MakeFolders(spill));
    ASSERT_TRUE(WriteFileAtomically(spill + "/1", "\xFF\xD8 left by a killed run"));
    const std::string big(2000, 'x');
    service_.SetPicture("/pic/a.jpg", "\xFF\xD8" + big + "a");
    service_.SetPicture("/pic/b.jpg", "\xFF\xD8" + big + "b");
    service_.SetPicture("/pic/c.jpg", "\xFF\xD8" + big + "c");
    DownloadPool pool;
    PictureStore store(pool, spill, RetryPacing(), 3000);
    EXPECT_FALSE(fs::exists(spill));

    for (const char* name : {"a", "b", "c"}) {
        const std::string path = std::string("/pic/") + name + ".jpg";
        EXPECT_EQ(Fetch(store, path).web.body, "\xFF\xD8" + big + name);
    }
    const PictureStore::Counts counts = store.Tally();
    EXPECT_EQ(counts.stored, 3);
    EXPECT_EQ(counts.spilled, 2);
    EXPECT_LE(counts.memoryBytes, 3000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(spill), fs::directory_iterator()), 2);
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = std::string("/pic/") + name + ".jpg";
        EXPECT_EQ(Fetch(store, path).web.body, "\xFF\xD8" + big + name);
        EXPECT_EQ(service_.PictureRequestCount(path), 1) << path;
    }

    store.Close();
    EXPECT_FALSE(fs::exists(spill));
    EXPECT_EQ(Fetch(store, "/pic/c.jpg").web.body, "\xFF\xD8" + big + "c");
    EXPECT_EQ(service_.PictureRequestCount("/pic/c.jpg"), 2);
}

// The store removes only files of its own naming: a file of another name in a folder of the
// spill folder's name is somebody else's, and stays with its folder.
TEST_F(PictureStoreTest, AFileNotOfTheStoresNamingStaysInTheSpillFolder) {
    const std::string spill = PictureStore::SpillFolderFor(folder_.File("pkg.csv"));
    ASSERT_TRUE(MakeFolders(spill));
    ASSERT_TRUE(WriteFileAtomically(spill + "/notes.txt", "mine"));
    ASSERT_TRUE(WriteFileAtomically(spill + "/7", "\xFF\xD8 left by a killed run"));
    service_.SetPicture("/pic/a.jpg", "\xFF\xD8" + std::string(2000, 'a'));
    DownloadPool pool;
    {
        PictureStore store(pool, spill, RetryPacing(), 1000);
        EXPECT_FALSE(fs::exists(spill + "/7"));
        EXPECT_EQ(Fetch(store, "/pic/a.jpg").web.body, "\xFF\xD8" + std::string(2000, 'a'));
        EXPECT_EQ(store.Tally().spilled, 1);
    }
    EXPECT_EQ(ReadFile(spill + "/notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(spill), fs::directory_iterator()), 1);
}

// A link of the spill folder's name (left there, or planted) is not the store's folder: nothing
// in the folder it leads to is removed or added, and the pictures stay in memory only.
TEST_F(PictureStoreTest, ALinkInTheSpillFoldersPlaceIsLeftAlone) {
    const std::string spill = PictureStore::SpillFolderFor(folder_.File("pkg.csv"));
    const std::string elsewhere = folder_.File("elsewhere");
    ASSERT_TRUE(MakeFolders(elsewhere));
    ASSERT_TRUE(WriteFileAtomically(elsewhere + "/1", "somebody's"));
    std::error_code error;
    fs::create_directory_symlink(fs::path(elsewhere), fs::path(spill), error);
    if (error) GTEST_SKIP() << "no symbolic link here: " << error.message();
    for (const char* name : {"a", "b"}) {
        service_.SetPicture(std::string("/pic/") + name + ".jpg",
                            "\xFF\xD8" + std::string(2000, *name));
    }
    DownloadPool pool;
    {
        PictureStore store(pool, spill, RetryPacing(), 3000);
        for (const char* name : {"a", "b"}) {
            EXPECT_EQ(Fetch(store, std::string("/pic/") + name + ".jpg").web.body,
                      "\xFF\xD8" + std::string(2000, *name));
        }
        EXPECT_EQ(store.Tally().spilled, 0);
    }
    EXPECT_EQ(ReadFile(elsewhere + "/1"), "somebody's");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(fs::path(spill)));
}

// Without spill files a picture past the memory bound is held only for those who wait for it
// (the next ask downloads it again), and such pictures take no more than the bound: past it
// the download fails as an answer that found no room, worth another try.
TEST_F(PictureStoreTest, WithoutSpillFilesPicturesPastTheBoundAreOnlyLent) {
    const std::string big(2000, 'x');
    for (const char* name : {"a", "b", "c"}) {
        service_.SetPicture(std::string("/pic/") + name + ".jpg", "\xFF\xD8" + big + name);
    }
    DownloadPool pool;
    PictureStore store(pool, "", RetryPacing(), 3000);
    EXPECT_EQ(Fetch(store, "/pic/a.jpg").web.body, "\xFF\xD8" + big + "a");  // kept

    PictureStore::Ticket b = store.Want(Request("/pic/b.jpg"));
    EXPECT_EQ(store.Take(b, Request("/pic/b.jpg")).web.body, "\xFF\xD8" + big + "b");
    // While b is held, there is no room for c.
    const DownloadResult none = Fetch(store, "/pic/c.jpg");
    EXPECT_EQ(none.web.fault, WebFault::TooLarge);
    EXPECT_TRUE(none.web.overBudget);
    EXPECT_TRUE(JudgePictureAnswer(none.web).retry);
    b.reset();
    EXPECT_EQ(Fetch(store, "/pic/c.jpg").web.body, "\xFF\xD8" + big + "c");
    EXPECT_EQ(Fetch(store, "/pic/b.jpg").web.body, "\xFF\xD8" + big + "b");
    EXPECT_EQ(service_.PictureRequestCount("/pic/b.jpg"), 2);
    EXPECT_EQ(service_.PictureRequestCount("/pic/c.jpg"), 2);
    EXPECT_EQ(store.Tally().stored, 1);
}

}  // namespace
}  // namespace tessaloom
