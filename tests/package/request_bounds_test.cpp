// How many requests a run makes and how long it waits for them: an item the gateway refuses is
// not asked again with other keys, no picture address is asked more than three times in a run,
// the retries of different pictures run side by side, a host that timed out twice is not
// waited for again, optional pictures get one short try, and a request that takes long is
// logged. Against the local fixture service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/clock.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "fixture_service.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "package/item_fetch.h"
#include "package/picture_requests.h"
#include "support/gbk_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using testsupport::RecordingEvents;
using testsupport::RecordingLog;

// The web time-out of a test, put back when it ends.
class ScopedWebTimeout {
public:
    explicit ScopedWebTimeout(int seconds) { WebClient::SetDefaultTimeoutSeconds(seconds); }
    ~ScopedWebTimeout() { WebClient::SetDefaultTimeoutSeconds(0); }
    ScopedWebTimeout(const ScopedWebTimeout&) = delete;
    ScopedWebTimeout& operator=(const ScopedWebTimeout&) = delete;
};

// Where the target occurs for the occurrence-th time in the requests; the end when it does not.
std::size_t Find(const std::vector<std::string>& requests, const std::string& target,
                 int occurrence) {
    int seen = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i] == target && ++seen == occurrence) return i;
    }
    return requests.size();
}

class RequestBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting(&clock_);
        ASSERT_FALSE(folder_.Path().empty());
        service_.SetPicture("/pic/m1.jpg", "\xFF\xD8main-1");
        for (int i = 1; i <= 20; ++i) {
            credentials_.push_back({"k" + std::to_string(i), "s" + std::to_string(i)});
        }
        Configure(PictureFailurePolicy::RetryThenDelete);
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    void Configure(PictureFailurePolicy policy) {
        SettingsPage page;
        page.selectedLayout = PackageLayout::Version5;
        ProgramOptions program;
        program.packageLayout = PackageLayout::Version5;
        program.pictureMode = PictureMode::AllDescriptionPictures;
        program.pictureFailurePolicy = policy;
        settings_.SetPage(page);
        settings_.SetProgram(program);
    }

    // An item with the description, main pictures and property pictures given (addresses).
    std::string Item(const std::string& desc, const std::vector<std::string>& mains,
                     const std::vector<std::string>& properties = {}) const {
        std::string xml = "<item_get_response><item><title>T</title><desc>" + desc + "</desc>";
        xml += "<item_imgs>";
        for (const std::string& url : mains) xml += "<item_img><url>" + url + "</url></item_img>";
        xml += "</item_imgs><prop_imgs>";
        for (const std::string& url : properties) {
            xml += "<prop_img><properties>1:2</properties><url>" + url + "</url></prop_img>";
        }
        return Gbk(xml + "</prop_imgs></item></item_get_response>");
    }
    std::string Picture(const std::string& path) const { return service_.Base() + path; }
    static std::string Tag(const std::string& url) {
        return "&lt;IMG src=&quot;" + url + "&quot;&gt;";
    }

    RunSummary Run(int items, const RunServices& services) {
        for (int i = 1; i <= items; ++i) {
            list_.AppendRow({"n", "", "", std::to_string(i)});
        }
        GenerationJob job(list_, log_, settings_, events_, credentials_, services);
        job.SetMallHost("mall.example");
        EXPECT_EQ(job.StartRun(folder_.File("pkg.csv")), StartResult::Started);
        EXPECT_TRUE(events_.WaitFinished(1, std::chrono::minutes(2)));
        job.WaitForWorkers();
        return events_.FinishedCount() > 0 ? events_.At(0) : RunSummary{};
    }

    FixedClock clock_{LocalTime{2026, 3, 1, 9, 5, 3, 7}};
    testsupport::FixtureService service_;
    testsupport::TempFolder folder_;
    ItemList list_;
    RecordingLog log_;
    RecordingEvents events_;
    FixedSettings settings_;
    CredentialList credentials_;
};

// Another key is tried only when the key itself was refused; an error of the item ends it at
// once, and the platform's own passing error is tried again with the same key, three tries in
// all. (Twenty keys: before, every error went round all of them.)
TEST_F(RequestBoundsTest, GatewayErrorsOfTheItemAreNotTriedWithOtherKeys) {
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> calls;
        const char* cause;
    };
    const std::vector<std::string> once = {"k1:7"};
    const std::vector<std::string> threeTimes = {"k1:7", "k1:7", "k1:7"};
    const Case cases[] = {
        {"the item does not exist",
         "<error_response><code>15</code><msg>Remote service error</msg>"
         "<sub_code>isv.item-not-exist:invalid-numIid</sub_code>"
         "<sub_msg>item does not exist</sub_msg></error_response>",
         once, "网关错误 15 Remote service error (isv.item-not-exist:invalid-numIid)"},
        {"the item was not found",
         "<error_response><code>520</code><msg>Remote service error</msg>"
         "<sub_code>isv.item-get-service-error:ITEM_NOT_FOUND</sub_code></error_response>",
         once, "网关错误 520 Remote service error (isv.item-get-service-error:ITEM_NOT_FOUND)"},
        {"an invalid argument",
         "<error_response><code>41</code><msg>Invalid arguments:num_iid</msg></error_response>",
         once, "网关错误 41 Invalid arguments:num_iid"},
        {"the platform failed for a moment",
         "<error_response><code>520</code><msg>Remote service error</msg>"
         "<sub_code>isp.remote-connection-error</sub_code></error_response>",
         threeTimes, "网关错误 520 Remote service error (isp.remote-connection-error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.SetItem("7", c.answer);
        const std::size_t before = service_.Calls().size();
        RecordingEvents events;
        RunContext run(list_, log_, settings_, events, credentials_,
                       {.job = std::make_shared<JobState>(1), .services = service_.Services()});
        WorkerState worker;
        ASSERT_EQ(FetchItemDocument("7", worker, run), Flow::Go);
        const std::vector<std::string> calls = service_.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                           calls.end()),
                  c.calls);
        EXPECT_EQ(worker.failure.text, Gbk(c.cause));
    }
    EXPECT_EQ(log_.Count("个宝贝下载失败！正在重试！"), 0);
}

// Whatever asks for it (both description passes, the failure policy's second download, the
// three stages, another item with the same picture), an address that fails is asked at most
// three times in a run. The items are written without those pictures.
TEST_F(RequestBoundsTest, NoPictureAddressIsAskedMoreThanThreeTimesInARun) {
    const std::vector<std::string> failing = {"/pic/d500.jpg", "/pic/bg500.jpg", "/pic/m500.jpg",
                                              "/pic/p500.jpg"};
    for (const std::string& path : failing) service_.FailPicture(path, 500);
    // The description's clean-up doubles every quote: background=""…"" is what the second
    // pass looks for.
    const std::string desc = Tag(Picture("/pic/d500.jpg")) + "&lt;div background=&quot;" +
                             Picture("/pic/bg500.jpg") + "&quot;&gt;&lt;/div&gt;";
    const std::string item =
        Item(desc, {Picture("/pic/m500.jpg"), Picture("/pic/m1.jpg")}, {Picture("/pic/p500.jpg")});
    for (int i = 1; i <= 3; ++i) service_.SetItem(std::to_string(i), item);
    const RunSummary summary = Run(3, service_.Services());
    for (const std::string& path : failing) {
        EXPECT_GE(service_.PictureRequestCount(path), 1) << path;
        EXPECT_LE(service_.PictureRequestCount(path), 3) << path;
    }
    EXPECT_EQ(summary.successCount, 3);
    EXPECT_EQ(summary.itemsWithMissingPictures, 3);
}

// The retries of six failing pictures wait for their pauses side by side: every second try
// goes out before the first picture's third.
TEST_F(RequestBoundsTest, RetriesOfDifferentAddressesRunSideBySide) {
    std::vector<std::string> mains;
    for (int i = 1; i <= 6; ++i) {
        const std::string path = "/pic/r" + std::to_string(i) + ".jpg";
        service_.FailPicture(path, 503);
        mains.push_back(Picture(path));
    }
    service_.SetItem("1", Item("", mains));
    RunServices services = service_.Services();
    services.pacing.pauses[0] = std::chrono::milliseconds(100);
    services.pacing.pauses[1] = std::chrono::milliseconds(300);
    const RunSummary summary = Run(1, services);
    EXPECT_EQ(summary.successCount, 1);
    const std::vector<std::string> requests = service_.PictureRequests();
    const std::size_t firstThird = Find(requests, "/pic/r1.jpg", 3);
    for (int i = 1; i <= 6; ++i) {
        const std::string path = "/pic/r" + std::to_string(i) + ".jpg";
        EXPECT_EQ(service_.PictureRequestCount(path), 3) << path;
        EXPECT_LT(Find(requests, path, 2), firstThird) << path;
    }
    // Each retry is still logged.
    EXPECT_EQ(log_.Count("图片 HTTP 503，0.1秒后重试（第 2/3 次）"), 6);
    EXPECT_EQ(log_.Count("图片 HTTP 503，0.3秒后重试（第 3/3 次）"), 6);
}

// Ten main pictures on a host that never answers: once two of them have timed out the host is
// not waited for again in the run, and the rest fail at once with the time-out as their cause.
// The item is written without them.
TEST_F(RequestBoundsTest, AHostThatTimedOutTwiceFailsItsOtherPicturesAtOnce) {
    ScopedWebTimeout timeout(1);
    const std::string dead =
        "http://dead.localhost:" + service_.HostPort().substr(service_.HostPort().find(':') + 1);
    std::vector<std::string> mains = {Picture("/pic/m1.jpg")};
    for (int i = 1; i <= 10; ++i) {
        const std::string path = "/pic/hang/" + std::to_string(i) + ".jpg";
        service_.HangPicture(path);
        mains.push_back(dead + path);
    }
    service_.SetItem("1", Item("", mains));
    const RunSummary summary = Run(1, service_.Services());
    int requests = 0;
    for (int i = 1; i <= 10; ++i) {
        requests += service_.PictureRequestCount("/pic/hang/" + std::to_string(i) + ".jpg");
    }
    // At most the six the host takes at once and one that started before the second of them
    // had timed out (three tries each would have been thirty); at least the two that timed out
    // (on a loaded machine one of the six may not have reached the server before then).
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 7);
    EXPECT_EQ(log_.Count("下载失败：连接超时，已从图片列中略去"), 10);
    EXPECT_EQ(summary.successCount, 1);
    EXPECT_EQ(summary.itemsWithMissingPictures, 1);
    EXPECT_EQ(service_.PictureRequestCount("/pic/m1.jpg"), 1);
}

// The run's ledger: a host is marked after two time-outs when it never answered, never once it
// answered (a working host's passing time-outs come two in a row soon enough among thousands of
// requests); an address is refused after three failed tries with the cause it gave last, and
// one that gave a picture is not bounded.
TEST(PictureRequestsTest, TimeOutsInARowMarkAHostAndFailuresSpendAnAddress) {
    WebResult timedOut;
    timedOut.fault = WebFault::TimedOut;
    WebResult serverError;
    serverError.status = 503;
    WebResult picture;
    picture.status = 200;
    picture.body = "\xFF\xD8jpeg";
    PictureRequests ledger;
    const std::string a = "http://img.example/a.jpg";
    const std::string b = "http://img.example/b.jpg";
    EXPECT_TRUE(ledger.Ended(a, timedOut));
    EXPECT_FALSE(ledger.Ended(b, picture));
    EXPECT_TRUE(ledger.Ended(a, timedOut));  // the host answered in between
    EXPECT_EQ(ledger.DeadHosts(), 0);
    EXPECT_EQ(ledger.Refusal(b), "");
    EXPECT_FALSE(ledger.Ended(a, serverError));  // a third failure spends the address
    EXPECT_EQ(ledger.Refusal(a), "HTTP 503");
    EXPECT_EQ(ledger.Refusal(b), "");
    EXPECT_EQ(ledger.DeadHosts(), 0);

    // img.example has answered: time-outs in a row no longer mark it.
    for (int i = 0; i < 4; ++i) ledger.Ended("http://img.example/t" + std::to_string(i), timedOut);
    EXPECT_EQ(ledger.DeadHosts(), 0);
    EXPECT_EQ(ledger.Refusal("http://img.example/next.jpg"), "");

    const std::string c = "http://slow.example/c.jpg";
    EXPECT_TRUE(ledger.Ended(c, timedOut));
    EXPECT_FALSE(ledger.Ended("http://slow.example/d.jpg", timedOut));
    EXPECT_EQ(ledger.DeadHosts(), 1);
    EXPECT_EQ(ledger.Refusal("http://slow.example/e.jpg"), Gbk("连接超时"));
    EXPECT_FALSE(ledger.Ended("http://slow.example/e.jpg", picture));  // marked for the run
    EXPECT_EQ(ledger.Refusal("http://slow.example/e.jpg"), Gbk("连接超时"));

    const std::string f = "http://other.example/f.jpg";
    EXPECT_TRUE(ledger.Ended(f, serverError));
    EXPECT_FALSE(ledger.Ended(f, picture));
    EXPECT_TRUE(ledger.Ended(f, serverError));
    EXPECT_FALSE(ledger.Ended(f, serverError));
    EXPECT_EQ(ledger.Refusal(f), "HTTP 503");
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(ledger.Ended(b, picture));
    EXPECT_EQ(ledger.Refusal(b), "");
}

// Description and property pictures are optional: one try, with a time-out shorter than the
// web time-out (here one second against ten: a description picture that answers after three
// seconds is left out, where a main picture would have waited for it). A request still running
// after the notice time is logged once with its address.
TEST_F(RequestBoundsTest, OptionalPicturesGetOneShortTryAndSlowRequestsAreLogged) {
    ScopedWebTimeout timeout(10);
    Configure(PictureFailurePolicy::Keep);
    service_.SetPicture("/pic/slow.jpg", "\xFF\xD8slow");
    service_.DelayPicture("/pic/slow.jpg", std::chrono::seconds(3));
    service_.FailPicture("/pic/p500.jpg", 500);
    service_.SetItem("1", Item(Tag(Picture("/pic/slow.jpg")), {Picture("/pic/m1.jpg")},
                               {Picture("/pic/p500.jpg")}));
    RunServices services = service_.Services();
    services.pacing.optionalPictureSeconds = 1;
    services.pacing.slowNotice = std::chrono::milliseconds(600);
    const RunSummary summary = Run(1, services);
    EXPECT_EQ(summary.successCount, 1);
    EXPECT_EQ(log_.Count("个宝贝 描述图片 1/1 下载失败：连接超时"), 1);
    // Asked once for its type and once for its copy: one request, as both were on their way
    // at once.
    EXPECT_EQ(service_.PictureRequestCount("/pic/slow.jpg"), 1);
    EXPECT_EQ(service_.PictureRequestCount("/pic/p500.jpg"), 1);
    EXPECT_EQ(log_.Count("个宝贝 销售属性图片 1/1 下载失败：HTTP 500，已从图片列中略去"), 1);
    EXPECT_EQ(log_.Count("重试"), 0);
    EXPECT_EQ(log_.Count("  第：1/1 个宝贝 请求已进行 0.6 秒仍未完成：" + Picture("/pic/slow.jpg") +
                         "\r\n"),
              1);
    // The other pictures answer at once (the item call itself may pass 0.6 s on a loaded
    // machine, so it is not counted).
    for (const char* quick : {"/pic/m1.jpg", "/pic/p500.jpg"}) {
        EXPECT_EQ(log_.Count("秒仍未完成：" + Picture(quick)), 0) << quick;
    }
}

}  // namespace
}  // namespace tessaloom
