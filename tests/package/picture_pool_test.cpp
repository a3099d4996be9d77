// A run's pictures go through one download pool: against a sandbox whose pictures are slow,
// many are in flight at once (more than the five workers could have), no host gets more than
// six at a time, every item's row comes out as it would one picture after another, and a stop
// in the middle of a burst ends the run without waiting for the pictures still queued. An
// item's address handed over twice is downloaded once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/endpoints.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "common/scoped_endpoints.h"
#include "common/temp_folder.h"
#include "fault/package_check.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "package/item_pictures.h"
#include "sandbox_server.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using sandbox::RouteClass;

constexpr int kPictureHosts = 3;

// Polls until the condition holds or the bound passes (the bound only keeps a broken run from
// hanging the test).
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 12000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class PicturePoolRunTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (trusted_) {
            std::string error;
            SetTrustedCertificateFile("", error);
        }
    }
    void Start(int latencyMs, int mainPictures, bool tls = false) {
        InitWebGlobal();
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.seed = 5;
        options.itemCount = 40;
        options.latencyMs = latencyMs;
        options.mainPictures = mainPictures;
        options.pictureHosts = kPictureHosts;
        options.tls = tls;
        server_ = testsupport::StartSandbox(options);
        ASSERT_NE(server_, nullptr);
        if (tls) {
            std::string error;
            trusted_ = SetTrustedCertificateFile(server_->CertificateFile(), error);
            ASSERT_TRUE(trusted_) << error;
        }
        Endpoints endpoints = testsupport::SandboxEndpoints(*server_, 20);
        endpoints.mallHost = "mall.example";
        if (tls) {
            const std::string secure = "https://" + server_->HostPort();
            endpoints.gatewayHost = endpoints.proxyHost = endpoints.itemHost = secure;
        }
        endpoints_.emplace(endpoints);
        settings_.SetProgram(ProgramOptions{PictureMode::None, PictureFailurePolicy::Delete,
                                            PackageLayout::Version5});
    }
    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            const auto& item = server_->Catalog().Items()[static_cast<std::size_t>(i)];
            list_.AppendRow({item.title, item.price, "", item.id});
        }
    }
    std::string SavePath() const { return folder_.File("pkg.csv"); }
    RunSummary WaitForTheSummary() {
        EXPECT_TRUE(events_.WaitFinished(1, std::chrono::minutes(5)));
        return events_.FinishedCount() > 0 ? events_.At(0) : RunSummary{};
    }

    std::unique_ptr<sandbox::SandboxServer> server_;
    std::optional<testsupport::ScopedEndpoints> endpoints_;
    testsupport::TempFolder folder_;
    ItemList list_;
    testsupport::RecordingLog log_;
    testsupport::RecordingEvents events_;
    FixedSettings settings_;
    bool trusted_ = false;
    void SlowPicturesDownloadAtOnceWithinTheHostLimit(bool tls);
};

TEST_F(PicturePoolRunTest, SlowPicturesDownloadAtOnceWithinTheHostLimit) {
    SlowPicturesDownloadAtOnceWithinTheHostLimit(false);
}

// Over TLS the pool first takes a host to offer HTTP/2 and starts its pictures together, to
// wait for the first connection; the sandbox answers HTTP/1.1, so those still waiting go back to
// the queue: the host never has more than its six, and no picture is asked twice for it.
TEST_F(PicturePoolRunTest, SlowPicturesOverTlsKeepTheHostLimitOfHttp1) {
    SlowPicturesDownloadAtOnceWithinTheHostLimit(true);
}

void PicturePoolRunTest::SlowPicturesDownloadAtOnceWithinTheHostLimit(bool tls) {
    Start(150, 12, tls);
    AddRows(8);
    const CredentialList credentials = server_->Credentials();
    GenerationJob job(list_, log_, settings_, events_, credentials);
    ASSERT_EQ(job.StartRun(SavePath()), StartResult::Started);
    const RunSummary summary = WaitForTheSummary();
    job.WaitForWorkers();

    // Five workers one picture after another could never have more than five in flight.
    const sandbox::Concurrency pictures = server_->ConcurrentRequests(RouteClass::Picture);
    // The sandbox counts a request until its answer has been written, so an answer the client
    // has already taken (and whose place in the pool a new picture has taken) may still count
    // for a moment: the pool's exact limits are held in its own tests, here within that lag.
    constexpr int kCountLag = 2;
    EXPECT_GT(pictures.maximum, 5);
    EXPECT_LE(pictures.maximum, 16 + kCountLag);
    for (int host = 1; host <= kPictureHosts; ++host) {
        const std::string name = "img" + std::to_string(host) + ".localhost";
        EXPECT_LE(server_->ConcurrentRequests(name).maximum, 6 + kCountLag) << name;
        EXPECT_GT(server_->ConcurrentRequests(name).maximum, 0) << name;
    }

    // Every item is in the package with its pictures, each named in its row and on disk.
    ASSERT_TRUE(summary.packageWritten);
    int expectedPictures = 0;
    for (int i = 0; i < 8; ++i) {
        const auto& item = server_->Catalog().Items()[static_cast<std::size_t>(i)];
        expectedPictures += static_cast<int>(item.itemImgs.size() + item.propImgs.size());
    }
    const fault::PackageCheck check = fault::CheckPackageFile(SavePath(), PackageLayout::Version5);
    EXPECT_EQ(check.ids.size() + static_cast<std::size_t>(summary.failureCount), 8u);
    EXPECT_TRUE(check.Sound(summary.successCount)) << check.Problem(summary.successCount);
    // Each picture asked once: a missing one is not asked again, and none that went back to
    // the queue had been sent.
    EXPECT_EQ(server_->RequestCount(RouteClass::Picture),
              static_cast<std::uint64_t>(expectedPictures));
    EXPECT_GT(check.pictureNames.size(), 0u);
    // The per-picture lines stay: one for each main picture.
    EXPECT_EQ(log_.Count("张 宝贝主图数据..."), 8 * 12);
}

TEST_F(PicturePoolRunTest, StopInAPictureBurstEndsWithoutTheQueuedPictures) {
    Start(400, 30);
    AddRows(20);
    const CredentialList credentials = server_->Credentials();
    GenerationJob job(list_, log_, settings_, events_, credentials);
    ASSERT_EQ(job.StartRun(SavePath()), StartResult::Started);
    // Wait for the burst: more pictures in flight than workers.
    ASSERT_TRUE(
        Eventually([&] { return server_->ConcurrentRequests(RouteClass::Picture).current >= 8; }));
    job.StopRun(StopAnswer::No);
    const std::uint64_t atStop = server_->RequestCount(RouteClass::Picture);
    job.WaitForWorkers();
    EXPECT_EQ(job.LiveWorkers(), 0);
    EXPECT_FALSE(job.Running());
    // Twenty items of thirty pictures were queued; after the stop none of them goes out but
    // what was already on its way.
    EXPECT_LE(server_->RequestCount(RouteClass::Picture), atStop + 16);
    EXPECT_LT(server_->RequestCount(RouteClass::Picture), 20u * 30u);
    EXPECT_FALSE(fs::exists(SavePath()));
    EXPECT_EQ(list_.RowCount(), 20u);
}

// A description picture is asked once to learn its type and again to be saved: both asks
// take the one download's answer. An ask beyond those handed over is a download of its own.
TEST(ItemPicturesTest, AnAddressHandedOverTwiceIsDownloadedOnce) {
    InitWebGlobal();
    httplib::Server server;
    std::atomic<int> asked{0};
    server.Get(R"(/pic/.*)", [&asked](const httplib::Request&, httplib::Response& response) {
        ++asked;
        response.set_content("GIF89a", "image/gif");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/pic/";
    const std::string a = base + "a.gif";
    const std::string b = base + "b.gif";
    auto fallback = [](const std::string&) { return WebResult(); };
    {
        DownloadPool pool;
        ItemPictures pictures;
        pictures.Attach(&pool);
        pictures.Begin({{a}, {a}, {b}, {a}});
        for (const std::string& url : {a, a, b, a}) {
            EXPECT_EQ(pictures.Fetch({url}, fallback).web.body, "GIF89a") << url;
        }
        EXPECT_EQ(asked.load(), 2);
        EXPECT_EQ(pictures.Fetch({a}, fallback).web.body, "GIF89a");
        EXPECT_EQ(asked.load(), 3);
    }
    server.stop();
    thread.join();
}

}  // namespace
}  // namespace tessaloom
