// The generation run end to end against a local item and picture service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/clock.h"
#include "app/time_text.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/small_file_system.h"
#include "common/temp_folder.h"
#include "fixture_service.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "package/item_fetch.h"
#include "package/journal_takeover.h"
#include "package/package_lock.h"
#include "package/package_writer.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/md5.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

using testsupport::RecordingEvents;
using testsupport::RecordingLog;

const LocalTime kNow{2026, 3, 1, 9, 5, 3, 7};

std::string ItemXml(const std::string& hostPort, const std::string& titleUtf8) {
    const std::string hp = hostPort;
    return Gbk(
        "<item_get_response><item><cid>162104</cid><seller_cids>1,2</seller_cids>"
        "<location><state>浙江</state><city>杭州</city></location>"
        "<title>" +
        titleUtf8 +
        "</title><price>99.00</price><num>195</num>"
        "<features>f1</features><item_size>bulk:0.2</item_size>"
        "<item_weight>0.5</item_weight><valid_thru>14</valid_thru>"
        "<freight_payer>seller</freight_payer><ems_fee>20.00</ems_fee>"
        "<express_fee>15.00</express_fee><post_fee>10.00</post_fee>"
        "<list_time>2012-04-02 18:35:27</list_time><props>20:1;16:4</props>"
        "<modified>2012-04-03 10:00:00</modified><approve_status>onsale</approve_status>"
        "<has_warranty>true</has_warranty><skus>"
        "<sku><price>10.00</price><quantity>5</quantity><outer_id></outer_id>"
        "<properties>1:10</properties></sku>"
        "<sku><price>12.00</price><quantity>3</quantity><outer_id>A1</outer_id>"
        "<properties>1:11</properties></sku></skus>"
        "<input_pids>1632501</input_pids><input_str>2182#</input_str>"
        "<outer_id>X1</outer_id><property_alias>1:10:red</property_alias>"
        "<desc>&lt;p&gt;好,&lt;IMG src=&quot;http://" +
        hp + "/pic/a.jpg&quot;&gt;&lt;div background=&quot;http://" + hp +
        "/pic/b.gif&quot;&gt;&lt;/div&gt;&lt;/p&gt;</desc>"
        "<item_imgs><item_img><url>http://" +
        hp +
        "/pic/m1.jpg</url></item_img>"
        "<item_img><url>http://" +
        hp +
        "/pic/m2.jpg</url></item_img></item_imgs>"
        "<prop_imgs><prop_img><properties>1:10</properties><url>http://" +
        hp + "/pic/p1.jpg</url></prop_img></prop_imgs></item></item_get_response>");
}

using testsupport::ReadFile;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting(&clock_);
        ASSERT_FALSE(temp_.Path().empty());
        savePath_ = (folder_ / "pkg.csv").string();
        service_.SetPicture("/pic/a.jpg", "\xFF\xD8\xFF\xE0jpeg-a");
        service_.SetPicture("/pic/b.gif", "GIF89a-b");
        service_.SetPicture("/pic/m1.jpg", "\xFF\xD8main-1");
        service_.SetPicture("/pic/m2.jpg", "\xFF\xD8main-2");
        service_.SetPicture("/pic/p1.jpg", "\xFF\xD8prop-1");
        service_.SetPicture("/pic/empty.jpg", "");
        credentials_ = {{"k1", "s1"}, {"k2", "s2"}, {"k3", "s3"}};
        Configure(PackageLayout::Version5, PictureMode::AllDescriptionPictures,
                  PictureFailurePolicy::Delete);
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    void Configure(PackageLayout layout, PictureMode pictureMode, PictureFailurePolicy policy) {
        SettingsPage page;
        page.selectedLayout = layout;
        page.taobaoSpaceOnly.checked = pictureMode == PictureMode::PictureSpaceOnly;
        ProgramOptions program;
        program.packageLayout = layout;
        program.pictureMode = pictureMode;
        program.pictureFailurePolicy = policy;
        settings_.SetPage(page);
        settings_.SetProgram(program);
    }

    std::unique_ptr<GenerationJob> MakeJob() {
        auto job = std::make_unique<GenerationJob>(list_, log_, settings_, events_, credentials_,
                                                   service_.Services());
        job->SetMallHost("mall.example");
        return job;
    }

    void AddRows(int count, const std::string& prefix = "") {
        for (int i = 1; i <= count; ++i) {
            const std::string id = prefix + std::to_string(1000 + i);
            list_.AppendRow({"name" + id, "", "http://item/" + id, id});
        }
    }

    std::string PictureFolder() const { return (folder_ / "pkg").string(); }

    FixedClock clock_{kNow};
    testsupport::FixtureService service_;
    testsupport::TempFolder temp_;
    fs::path folder_{temp_.Path()};
    std::string savePath_;
    ItemList list_;
    RecordingLog log_;
    RecordingEvents events_;
    FixedSettings settings_;
    CredentialList credentials_;
};

// The run tells the window which row it takes, which item went into the package (and
// without how many of its pictures) and which failed.
TEST_F(EngineTest, RowEventsNameEveryItemsState) {
    class RowEvents final : public RecordingEvents {
    public:
        void ItemStarted(int row, const std::string& itemNumber) override {
            std::lock_guard lock(mutex);
            started.push_back(std::to_string(row) + ":" + itemNumber);
        }
        void ItemWritten(const WrittenItem& item) override {
            std::lock_guard lock(mutex);
            written.push_back(std::to_string(item.row) + ":" + item.itemNumber + ":" +
                              std::to_string(item.missingPictures));
            for (const MissingPicture& picture : item.missing) {
                missing.push_back(item.itemNumber + ":" +
                                  (picture.kind == MissingPicture::Kind::Main ? "main " : "prop ") +
                                  std::to_string(picture.index) + "/" +
                                  std::to_string(picture.count) + ":" + picture.cause);
            }
        }
        void ItemFailed(const ItemFailure& failure) override {
            std::lock_guard lock(mutex);
            failed.push_back(std::to_string(failure.row) + ":" + failure.itemNumber);
        }
        std::mutex mutex;
        std::vector<std::string> started, written, failed, missing;
    };
    const std::string hp = service_.HostPort();
    service_.SetItem("1001", ItemXml(hp, "T"));
    std::string lacking = ItemXml(hp, "T");
    const std::string picture = "/pic/m2.jpg";
    lacking.replace(lacking.find(picture), picture.size(), "/pic/gone.jpg");
    service_.SetItem("1002", lacking);
    AddRows(3);  // 1003 is not served: it fails
    RowEvents events;
    GenerationJob job(list_, log_, settings_, events, credentials_, service_.Services());
    ASSERT_EQ(job.StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events.WaitFinished());
    job.WaitForWorkers();
    std::lock_guard lock(events.mutex);
    std::sort(events.started.begin(), events.started.end());
    std::sort(events.written.begin(), events.written.end());
    EXPECT_EQ(events.started, (std::vector<std::string>{"1:1001", "2:1002", "3:1003"}));
    EXPECT_EQ(events.written, (std::vector<std::string>{"1:1001:0", "2:1002:1"}));
    // Which picture it went without, and why, as its log line says.
    ASSERT_EQ(events.missing.size(), 1u);
    EXPECT_EQ(events.missing.front().rfind("1002:main 2/", 0), 0u) << events.missing.front();
    EXPECT_NE(events.missing.front().find("404"), std::string::npos) << events.missing.front();
    EXPECT_EQ(events.failed, std::vector<std::string>{"3:1003"});
}

// The package of one full item, byte for byte, with its pictures and rewritten description.
TEST_F(EngineTest, OneItemBothLayoutsByteForByte) {
    for (PackageLayout layout : {PackageLayout::Version5, PackageLayout::Version4}) {
        SCOPED_TRACE(layout == PackageLayout::Version4 ? "4.X" : "5.X");
        Configure(layout, PictureMode::AllDescriptionPictures, PictureFailurePolicy::Delete);
        fs::remove_all(PictureFolder());
        const std::string id = "12903878803";
        service_.SetItem(id, ItemXml(service_.HostPort(), "秋款&amp;amp;衬衫"));
        list_.Clear();
        list_.AppendRow({Gbk("秋款衬衫"), "", "http://item/" + id, id});
        auto job = MakeJob();
        ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
        ASSERT_TRUE(events_.WaitFinished());
        job->WaitForWorkers();

        const std::string title = Gbk("秋款 衬衫");
        const std::string base = MillisecondTimeText(kNow) + title + id;
        const std::string m1 = Md5Hex(base), m2 = Md5Hex(base + "#2"), p1 = Md5Hex(base + "#3");
        const std::string hp = service_.HostPort();
        const std::string descFolder = PictureFolder() + "/" + "秋款衬衫";
        const std::string fileA = descFolder + "/" + Md5Short(hp + "/pic/a.jpg") + ".jpg";
        const std::string fileB = descFolder + "/" + Md5Short(hp + "/pic/b.gif") + ".gif";
        const std::string desc =
            Gbk("<p>好，<IMG src=\"\"file://" + fileA + "\"\"><div background=\"\"file://" + fileB +
                "\"\"></div></p>");
        std::string expected;
        if (layout == PackageLayout::Version5) {
            const std::string pictures = m1 + ":1:0:|;" + m2 + ":1:1:|;" + p1 + ":2:0:1:10|;";
            expected =
                PackageHeader(PackageLayout::Version5) + "\"" + title + "\",162104,\"1,2\",1,\"" +
                Gbk("浙江") + "\",\"" + Gbk("杭州") +
                "\",1,99.00,0,195,14,1,10.00,20.00,15.00,0,1,1,0,\"2012-04-02 18:35:27\",\"" +
                desc + "\",\"20:1;16:4;\",0,0,\"2012-04-03 10:00:00\",200,,0,\"" + pictures +
                "\",\"\",\"10.00:5::1:10;12.00:3:A1:1:11;;\",\"1632501\",\"2182#\",\"X1\","
                "\"1:10:red;\",0," +
                id +
                ",0,2,,1,0,0,contact:;design_code:;factory:;factory_site:;food_additive:;"
                "mix:;period:;plan_storage:;prd_license_no:;product_date_end:;"
                "product_date_start:;stock_date_end:;stock_date_start:;supplier:;,\"f1\","
                "bulk:0.2,0.5,\"\"\r\n";
        } else {
            const std::string pictures = m1 + ":0:0:|;" + m2 + ":0:1:|;" + p1 + ":1:0:1:10|;";
            expected = PackageHeader(PackageLayout::Version4) + "\"" + title +
                       "\",162104,\"1,2\",0,\"" + Gbk("浙江") + "\",\"" + Gbk("杭州") +
                       "\",\"1\",99.00,0,195,14,2,10.00,20.00,15.00,,,0,1,1,0,1,"
                       "\"2012-04-02 18:35:27\",,\"" +
                       desc + "\",,\"20:1;16:4;\",,,0,0,\"2012-04-03 10:00:00\",200,,0,\"" +
                       pictures +
                       "\",\"\",\"10.00:5::1:10;12.00:3:A1:1:11;;\",\"1632501\",\"2182#\",\"X1\","
                       "\"1:10:red;;\",0,\"" +
                       id + "\"," + id + ",\"http://mall.example/item.htm?id=" + id + "&\"\r\n";
        }
        EXPECT_EQ(ReadFile(savePath_), expected);
        EXPECT_EQ(ReadFile(fileA), "\xFF\xD8\xFF\xE0jpeg-a");
        EXPECT_EQ(ReadFile(fileB), "GIF89a-b");
        EXPECT_EQ(ReadFile(PictureFolder() + "/" + m1 + ".tbi"), "\xFF\xD8main-1");
        EXPECT_EQ(ReadFile(PictureFolder() + "/" + m2 + ".tbi"), "\xFF\xD8main-2");
        EXPECT_EQ(ReadFile(PictureFolder() + "/" + p1 + ".tbi"), "\xFF\xD8prop-1");
        EXPECT_EQ(list_.RowCount(), 0u);  // the finished row left the list

        const auto summaries = events_.Summaries();
        ASSERT_FALSE(summaries.empty());
        EXPECT_TRUE(summaries.back().packageWritten);
        EXPECT_EQ(summaries.back().successCount, 1);
        EXPECT_EQ(summaries.back().failureCount, 0);
        const auto lines = log_.Lines();
        const std::string time = DateTimeText(kNow);
        EXPECT_EQ(lines.back(), time + Gbk(" 文件写成功！\r\n"));
        EXPECT_EQ(lines.front(), time + Gbk("  去除空ID宝贝【实际宝贝数量为1  个宝贝】\r\n"));
        EXPECT_NE(lines[lines.size() - 2].find(
                      Gbk(" 个宝贝 下载完成！成功： 1 失败：0 正在写文件...\r\n")),
                  std::string::npos);
        EXPECT_EQ(log_.Count("  开始下载 第：1/1 个宝贝:秋款衬衫\r\n"), 1);
        EXPECT_EQ(log_.Count("  正在下载第:1/1 个宝贝 描述图片 1/1\r\n"), 2);
        EXPECT_EQ(lines[lines.size() - 3].substr(time.size()).find(Gbk(" 线程：")), 0u);
        EXPECT_EQ(log_.Count("  开始下载 第：1/1  个宝贝   宝贝主图数据！\r\n"), 1);
        EXPECT_EQ(log_.Count("  正在下载 第：2/2  张 宝贝主图数据... \r\n"), 1);
        EXPECT_EQ(log_.Count("  下载完毕 第：1/1  个宝贝   销售属性图片数据！\r\n"), 1);
        EXPECT_EQ(log_.Count(" 第：1/1 个宝贝 下载完成！\r\n"), 1);
        log_.Clear();
        events_.Reset();
    }
}

TEST_F(EngineTest, FailurePoliciesAndTaobaoOnlyPictures) {
    const std::string hp = service_.HostPort();
    auto item = [&](const std::string& desc) {
        return Gbk("<item_get_response><item><title>T</title><desc>" + desc +
                   "</desc></item></item_get_response>");
    };
    const std::string emptyTag = "&lt;IMG src=&quot;http://" + hp + "/pic/empty.jpg&quot;&gt;";
    const std::string goodTag = "&lt;IMG src=&quot;http://" + hp + "/pic/a.jpg&quot;&gt;";
    struct Case {
        PictureMode mode;
        PictureFailurePolicy policy;
        std::string desc;
        bool emptyRemoved;
        const char* logged;
    } cases[] = {
        {PictureMode::AllDescriptionPictures, PictureFailurePolicy::Keep, emptyTag, false, nullptr},
        {PictureMode::AllDescriptionPictures, PictureFailurePolicy::Delete, emptyTag, true,
         " 个宝贝 描述图片 字节集为0 已经删除 1/2\r\n"},
        {PictureMode::AllDescriptionPictures, PictureFailurePolicy::RetryThenDelete, emptyTag, true,
         " 个宝贝 描述图片 字节集为0 正在重新下载 1/2\r\n"},
        {PictureMode::None, PictureFailurePolicy::Delete, emptyTag, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        fs::remove_all(PictureFolder());
        Configure(PackageLayout::Version5, c.mode, c.policy);
        service_.SetItem("1", item(c.desc + goodTag));
        list_.Clear();
        list_.AppendRow({"n", "", "", "1"});
        log_.Clear();
        RecordingEvents events;
        GenerationJob job(list_, log_, settings_, events, credentials_, service_.Services());
        ASSERT_EQ(job.StartRun(savePath_), StartResult::Started);
        ASSERT_TRUE(events.WaitFinished());
        job.WaitForWorkers();
        const std::string text = ReadFile(savePath_);
        EXPECT_EQ(text.find("http://" + hp + "/pic/empty.jpg") != std::string::npos,
                  !c.emptyRemoved);
        EXPECT_EQ(text.find("http://" + hp + "/pic/a.jpg") != std::string::npos,
                  c.mode == PictureMode::None);
        if (c.logged) {
            EXPECT_EQ(log_.Count(c.logged), 1);
        }
        EXPECT_EQ(fs::exists(PictureFolder() + "/T"), c.mode != PictureMode::None);
    }

    // Only the marketplace's picture space: other hosts are skipped; a "taobao" address that
    // has no picture follows the failure policy (here: removed) and leaves no file behind.
    Configure(PackageLayout::Version5, PictureMode::PictureSpaceOnly, PictureFailurePolicy::Delete);
    service_.SetItem("1", item("&lt;IMG src=&quot;http://" + hp + "/pic/a.jpg&quot;&gt;" +
                               "&lt;IMG src=&quot;http://" + hp + "/pic/taobao/x.jpg&quot;&gt;"));
    list_.Clear();
    list_.AppendRow({"n", "", "", "1"});
    log_.Clear();
    RecordingEvents events;
    GenerationJob job(list_, log_, settings_, events, credentials_, service_.Services());
    ASSERT_EQ(job.StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events.WaitFinished());
    job.WaitForWorkers();
    const std::string text = ReadFile(savePath_);
    EXPECT_NE(text.find("http://" + hp + "/pic/a.jpg"), std::string::npos);
    EXPECT_EQ(text.find("http://" + hp + "/pic/taobao/x.jpg"), std::string::npos);
    EXPECT_EQ(log_.Count(" 个宝贝 描述图片 1/2  非淘宝空间图片 已跳过\r\n"), 1);
    EXPECT_EQ(log_.Count(" 个宝贝 描述图片 字节集为0 已经删除 2/2\r\n"), 1);
    EXPECT_EQ(log_.Count(" 个宝贝 描述图片 2/2 下载失败：HTTP 404\r\n"), 1);
    // The picture space's own pictures are made local.
    service_.SetPicture("/pic/taobao/x.jpg", "\xFF\xD8space");
    log_.Clear();
    RecordingEvents again;
    GenerationJob second(list_, log_, settings_, again, credentials_, service_.Services());
    list_.AppendRow({"n", "", "", "1"});
    ASSERT_EQ(second.StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(again.WaitFinished());
    second.WaitForWorkers();
    const std::string local = PictureFolder() + "/T/" + Md5Short(hp + "/pic/taobao/x.jpg") + ".jpg";
    EXPECT_EQ(ReadFile(local), "\xFF\xD8space");
    EXPECT_NE(ReadFile(savePath_).find("file://" + local), std::string::npos);
}

TEST_F(EngineTest, ChineseCharactersInPictureAddressesArePercentEncoded) {
    const std::string hp = service_.HostPort();
    // The server sees the percent-encoded path decoded again: the GBK bytes of the character.
    service_.SetPicture("/pic/" + Gbk("图") + ".jpg", "\xFF\xD8tu");
    service_.SetItem("1", Gbk("<item_get_response><item><title>T</title><desc>&lt;IMG "
                              "src=&quot;http://" +
                              hp +
                              "/pic/图.jpg&quot;&gt;</desc></item>"
                              "</item_get_response>"));
    list_.AppendRow({"n", "", "", "1"});
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const std::string file = PictureFolder() + "/T/" + Md5Short(hp + Gbk("/pic/图.jpg")) + ".";
    bool found = false;
    for (const auto& entry : fs::directory_iterator(PictureFolder() + "/T")) {
        if (entry.path().string().rfind(file, 0) == 0) {
            found = true;
            EXPECT_EQ(ReadFile(entry.path().string()), "\xFF\xD8tu");
        }
    }
    EXPECT_TRUE(found);
    // Asked once as it stands (for its type) and once encoded (for the copy that is saved).
    const auto requests = service_.PictureRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/pic/%CD%BC.jpg"), requests.end());
}

// Credential rotation with the worker's own cursor.
TEST_F(EngineTest, CredentialRotation) {
    service_.SetItem("7", ItemXml(service_.HostPort(), "x"));
    RecordingEvents events;
    RunContext run(list_, log_, settings_, events, credentials_,
                   {.job = std::make_shared<JobState>(1), .services = service_.Services()});
    WorkerState worker;
    worker.thread = 3;
    worker.row = 9;

    // All three refuse: four requests, three retry lines and one give-up; the next item starts
    // again from the first credential.
    for (const char* key : {"k1", "k2", "k3"}) service_.FailKey(key);
    ASSERT_EQ(FetchItemDocument("7", worker, run), Flow::Go);
    EXPECT_EQ(service_.Calls(), (std::vector<std::string>{"k1:7", "k2:7", "k3:7", "k1:7"}));
    EXPECT_EQ(log_.Count("线程：3  第9个宝贝下载失败！正在重试！\r\n"), 3);
    EXPECT_EQ(
        log_.Count(
            "线程：3  第9个宝贝下载失败！####################请联系工具开始页下方的在线客服！\r\n"),
        1);
    EXPECT_EQ(worker.credentialCursor, 0);
    EXPECT_EQ(ReadItemRecord(worker.document).title, "");
}

TEST_F(EngineTest, RotationKeepsTheCredentialThatAnswered) {
    service_.SetItem("7", ItemXml(service_.HostPort(), "x"));
    credentials_ = {{"k1", "s1"}, {"k2", "s2"}};
    service_.FailKey("k1");
    RecordingEvents events;
    RunContext run(list_, log_, settings_, events, credentials_,
                   {.job = std::make_shared<JobState>(1), .services = service_.Services()});
    WorkerState worker;
    ASSERT_EQ(FetchItemDocument("7", worker, run), Flow::Go);
    EXPECT_EQ(ReadItemRecord(worker.document).title, "x");
    EXPECT_EQ(worker.credentialCursor, 2);
    ASSERT_EQ(FetchItemDocument("7", worker, run), Flow::Go);  // wraps to the first
    EXPECT_EQ(service_.Calls(), (std::vector<std::string>{"k1:7", "k2:7", "k1:7", "k2:7"}));
    EXPECT_EQ(log_.Count("个宝贝下载失败！正在重试！\r\n"), 2);
}

// A gateway ban rests the key: the rotation passes it by while it rests, a worker whose keys
// all rest waits for the first to come back (logged), and waits no longer than the pacing
// allows; a stop ends the wait at once.
TEST_F(EngineTest, BannedKeysRestAndTheItemWaitsForThem) {
    service_.SetItem("7", ItemXml(service_.HostPort(), "x"));
    service_.SetItem("8", ItemXml(service_.HostPort(), "y"));
    credentials_ = {{"k1", "s1"}, {"k2", "s2"}};
    RecordingEvents events;
    auto run = std::make_shared<RunContext>(
        list_, log_, settings_, events, credentials_,
        RunSetup{.job = std::make_shared<JobState>(1), .services = service_.Services()});
    WorkerState worker;
    worker.thread = 2;
    worker.row = 4;

    // k1 is banned for a long time: k2 serves this item and the next, with no retry line.
    service_.LimitKey("k1", 1, 100000);
    ASSERT_EQ(FetchItemDocument("7", worker, *run), Flow::Go);
    ASSERT_EQ(FetchItemDocument("8", worker, *run), Flow::Go);
    EXPECT_EQ(service_.Calls(), (std::vector<std::string>{"k1:7", "k2:7", "k2:8"}));
    EXPECT_TRUE(worker.failure.empty());
    EXPECT_EQ(ReadItemRecord(worker.document).title, "y");
    EXPECT_EQ(log_.Count("线程：2  应用密钥 k1 调用受限，暂停使用 100000 秒\r\n"), 1);
    EXPECT_EQ(log_.Count("个宝贝下载失败"), 0);

    // k2 is banned for a short while too: every key rests, the worker waits (logged once)
    // for k2 and the item comes through.
    service_.LimitKey("k2", 1, 30);
    ASSERT_EQ(FetchItemDocument("7", worker, *run), Flow::Go);
    EXPECT_TRUE(worker.failure.empty());
    EXPECT_EQ(ReadItemRecord(worker.document).title, "x");
    EXPECT_EQ(log_.Count("  所有应用密钥均调用受限，等待至 "), 1);

    // A ban longer than the item may wait: it fails at once with the ban as its cause.
    service_.LimitKey("k2", 1, 100000);
    ASSERT_EQ(FetchItemDocument("7", worker, *run), Flow::Go);
    EXPECT_EQ(worker.failure.text,
              Gbk("网关错误 7 App Call Limited (accesscontrol.limited-by-app-api-access-count)"));
    EXPECT_EQ(ReadItemRecord(worker.document).title, "");

    // Waiting for a ban that is within bounds, a stop acts at once.
    RunServices patient = service_.Services();
    patient.pacing.longestWaitSeconds = 10'000'000;
    auto stopping = std::make_shared<RunContext>(
        list_, log_, settings_, events, credentials_,
        RunSetup{.job = std::make_shared<JobState>(1), .services = patient});
    service_.LimitKey("k1", 1, 1'000'000);  // a quarter of an hour at the shortened pace
    service_.LimitKey("k2", 1, 1'000'000);
    WorkerState waiting;
    std::thread worker2([&] { EXPECT_EQ(FetchItemDocument("7", waiting, *stopping), Flow::Stop); });
    while (log_.Count("  所有应用密钥均调用受限，等待至 ") < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(stopping->Job().RequestStop());
    worker2.join();
}

// Time-outs, broken connections, 5xx answers and unreadable answers are tried again, three
// tries in all; a 404 is not.
TEST_F(EngineTest, TransientFaultsAreTriedAgain) {
    RecordingEvents events;
    RunContext run(list_, log_, settings_, events, credentials_,
                   {.job = std::make_shared<JobState>(1), .services = service_.Services()});
    WorkerState worker;
    worker.thread = 1;
    worker.row = 2;
    // No such item: the fixture answers with an empty body, which is no document.
    ASSERT_EQ(FetchItemDocument("404404", worker, run), Flow::Go);
    EXPECT_EQ(service_.Calls().size(), 3u);
    EXPECT_EQ(worker.failure.text, Gbk("答复无法读取"));
    EXPECT_EQ(log_.Count("线程：1  第2个宝贝 答复无法读取，0.001秒后重试（第 2/3 次）\r\n"), 1);
    EXPECT_EQ(log_.Count("线程：1  第2个宝贝 答复无法读取，0.002秒后重试（第 3/3 次）\r\n"), 1);

    RunServices nowhere = service_.Services();
    nowhere.fetchItem = [this](const std::string&, const Credential&, AnswerRoom&) {
        WebRequest request;
        request.url = service_.Base() + "/nowhere";
        return WebClient::Exchange(request);
    };
    RunContext missing(list_, log_, settings_, events, credentials_,
                       {.job = std::make_shared<JobState>(1), .services = nowhere});
    log_.Clear();
    ASSERT_EQ(FetchItemDocument("1", worker, missing), Flow::Go);
    EXPECT_EQ(worker.failure.text, "HTTP 404");
    EXPECT_EQ(log_.Count("重试"), 0);
}

TEST_F(EngineTest, PauseThenStopWithYesWritesWhatIsDone) {
    for (int i = 1; i <= 30; ++i) {
        service_.SetItem(std::to_string(1000 + i), ItemXml(service_.HostPort(), "t"));
    }
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    service_.SetDelayMs(20);
    AddRows(30);
    list_.SelectRow(29);  // a row the user had selected
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitRows(3));
    EXPECT_EQ(job->TogglePause(), Gbk("继续"));
    const int before = job->CurrentJob()->SuccessCount();
    job->StopRun(StopAnswer::Cancel);
    EXPECT_TRUE(job->Running());
    job->StopRun(StopAnswer::Yes);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const auto summaries = events_.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].ending, RunEnding::StoppedWithRows);
    EXPECT_TRUE(summaries[0].packageWritten);
    const int success = summaries[0].successCount;
    EXPECT_GE(success, before);
    EXPECT_LT(success, 30);
    EXPECT_EQ(summaries[0].failureCount, 30 - success);
    // The file holds exactly the rows appended before the stop.
    const std::string text = ReadFile(savePath_);
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    EXPECT_EQ(rows, 3u + static_cast<std::size_t>(success));
    // The packaged rows left the list; the rest stays, with the user's selection.
    EXPECT_EQ(list_.RowCount(), static_cast<std::size_t>(30 - success));
    const std::vector<std::size_t> selected = list_.SelectedRows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(list_.GetCell(selected[0], ItemColumn::Id), "1030");
    EXPECT_EQ(job->PauseCaption(), Gbk("继续"));  // not reset by the end of a run
    EXPECT_EQ(job->TogglePause(), Gbk("暂停"));
}

TEST_F(EngineTest, StopWithNoWritesNothingAndKeepsTheList) {
    for (int i = 1; i <= 20; ++i) {
        service_.SetItem(std::to_string(1000 + i), ItemXml(service_.HostPort(), "t"));
    }
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    service_.SetDelayMs(20);
    AddRows(20);
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitRows(2));
    job->StopRun(StopAnswer::No);
    job->StopRun(StopAnswer::Yes);  // the run has ended already: nothing more happens
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const auto summaries = events_.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].ending, RunEnding::StoppedDiscarded);
    EXPECT_FALSE(fs::exists(savePath_));
    EXPECT_EQ(list_.RowCount(), 20u);
    EXPECT_FALSE(job->Running());
}

TEST_F(EngineTest, DeadGatewayFailsEveryItemAndKeepsTheRows) {
    RunServices services = service_.Services();
    services.fetchItem = [](const std::string& id, const Credential&, AnswerRoom&) {
        WebRequest request;
        request.url = "http://127.0.0.1:1/item?id=" + id;  // nothing listens there
        request.timeoutSeconds = 2;
        return WebClient::Exchange(request);
    };
    AddRows(3);
    list_.AppendRow({"no id", "", "", ""});
    GenerationJob job(list_, log_, settings_, events_, credentials_, services);
    ASSERT_EQ(job.StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job.WaitForWorkers();
    // No row, no package: a run that made none writes no file.
    EXPECT_FALSE(fs::exists(savePath_));
    EXPECT_EQ(list_.RowCount(), 3u);  // the empty-ID row was removed at the start
    const auto summary = events_.Summaries().at(0);
    EXPECT_EQ(summary.itemTotal, 3);
    EXPECT_EQ(summary.failureCount, 3);
    EXPECT_FALSE(summary.packageWritten);
    EXPECT_EQ(summary.writeProblem, GenerationJob::NothingWrittenMessage());
    EXPECT_EQ(log_.Count("个宝贝下载失败"), 0);  // an empty answer is not retried
    EXPECT_EQ(log_.Count("  开始下载 第：1/3  个宝贝   宝贝主图数据！\r\n"), 1);
}

TEST_F(EngineTest, UnwritableSavePathKeepsTheFinishedRows) {
    service_.SetItem("1001", ItemXml(service_.HostPort(), "t"));
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    AddRows(2);          // 1002 has no item and fails
    list_.SelectRow(1);  // the user's own selection
    // A folder where the package file should go: the pictures beside it can be written.
    fs::create_directories(folder_ / "blocker" / "pkg.csv");
    const std::string path = (folder_ / "blocker" / "pkg.csv").string();
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(path), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const auto summary = events_.Summaries().at(0);
    EXPECT_FALSE(summary.packageWritten);
    EXPECT_EQ(summary.successCount, 1);
    EXPECT_EQ(list_.RowCount(), 2u);
    // The finished row is no longer marked as done, so the next run does not drop it whatever
    // becomes of it; the user's selection stays.
    EXPECT_FALSE(list_.IsSelected(0));
    EXPECT_TRUE(list_.IsSelected(1));
    EXPECT_EQ(log_.Count(" 文件写成功！"), 0);
    EXPECT_EQ(log_.Count(" 文件写失败！"), 1);
    EXPECT_EQ(events_.Messages(), (std::vector<std::string>{GenerationJob::WriteFailedMessage(
                                      path, Gbk("该路径是一个文件夹"))}));
}

// The list's selection is the user's: rows clicked during a run, and a row added and clicked
// during it, stay unless their item went into the written package. Every item ends in the
// package or in the list.
TEST_F(EngineTest, RowsLeaveTheListByPackagedItemNotBySelection) {
    for (int i = 1; i <= 24; ++i) {
        if (i % 6 == 0) continue;  // 1006, 1012, 1018 and 1024 are not served: they fail
        service_.SetItem(std::to_string(1000 + i), ItemXml(service_.HostPort(), "t"));
    }
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    service_.SetDelayMs(10);
    AddRows(24);
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitRows(3));
    // Clicks and ctrl-clicks on finished, running, waiting and failing rows; a row added and
    // clicked.
    for (const std::size_t row : {0u, 5u, 11u, 20u, 23u}) list_.SelectRow(row);
    list_.AppendRow({"added", "", "", "5555"});
    list_.SelectRow(24);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const std::string package = ReadFile(savePath_);
    std::set<std::string> inList, inPackage;
    for (const ItemRow& row : list_.Rows()) inList.insert(row.id);
    for (const PackageRecord& row : ReadExistingPackage(savePath_).rows) {
        inPackage.insert(row.itemNumber);
    }
    EXPECT_EQ(inPackage.size(), 20u);
    EXPECT_EQ(inList, (std::set<std::string>{"1006", "1012", "1018", "1024", "5555"}));
    for (int i = 1; i <= 24; ++i) {
        const std::string id = std::to_string(1000 + i);
        EXPECT_NE(inList.count(id) + inPackage.count(id), 0u) << id;
    }
    // The user's clicks on rows still there stay.
    std::set<std::string> selected;
    for (const std::size_t row : list_.SelectedRows()) {
        selected.insert(list_.GetCell(row, ItemColumn::Id));
    }
    EXPECT_EQ(selected, (std::set<std::string>{"1006", "1012", "1024", "5555"}));
}

// A run that made no row leaves an existing package, and its pictures, byte for byte.
TEST_F(EngineTest, ARunWithoutARowLeavesThePackageAlone) {
    service_.SetItem("1001", ItemXml(service_.HostPort(), "t"));
    AddRows(1);
    {
        auto job = MakeJob();
        ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
        ASSERT_TRUE(events_.WaitFinished());
    }
    const std::string before = ReadFile(savePath_);
    ASSERT_NE(before.find("1001"), std::string::npos);
    std::size_t pictures = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(PictureFolder()))
        ++pictures;
    AddRows(3, "9");  // 91001.. are not served
    for (const PackageMode mode : {PackageMode::Overwrite, PackageMode::Append}) {
        events_.Reset();
        auto job = MakeJob();
        ASSERT_EQ(job->StartRun(savePath_, mode), StartResult::Started);
        ASSERT_TRUE(events_.WaitFinished());
        job->WaitForWorkers();
        EXPECT_EQ(ReadFile(savePath_), before);
        std::size_t after = 0;
        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(PictureFolder()))
            ++after;
        EXPECT_EQ(after, pictures);
        const RunSummary summary = events_.Summaries().at(0);
        EXPECT_FALSE(summary.packageWritten);
        EXPECT_EQ(summary.writeProblem, GenerationJob::NothingWrittenMessage());
        EXPECT_EQ(events_.Messages(),
                  (std::vector<std::string>{GenerationJob::NothingWrittenMessage()}));
        EXPECT_EQ(list_.RowCount(), 3u);
        EXPECT_FALSE(fs::exists(RunJournal::PathFor(savePath_)));  // it held nothing
    }
}

// Overwriting removes, once the new package is in place, the pictures no row of it names:
// those the old package named and the main pictures left in the folder; anything else stays.
TEST_F(EngineTest, OverwriteRemovesThePicturesNoRowNames) {
    service_.SetItem("1001", ItemXml(service_.HostPort(), "old"));
    service_.SetItem("1002", ItemXml(service_.HostPort(), "new"));
    AddRows(1);
    {
        auto job = MakeJob();
        ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
        ASSERT_TRUE(events_.WaitFinished());
    }
    const std::string folder = fs::absolute(PictureFolder()).lexically_normal().string();
    const std::vector<std::string> oldFiles = PictureFilesOfRow(
        ReadExistingPackage(savePath_).rows.at(0), PackageLayout::Version5, folder);
    ASSERT_GE(oldFiles.size(), 4u);  // main, property and description pictures
    ASSERT_TRUE(WriteFileAtomically(PictureFolder() + "/stray.tbi", "\xFF\xD8"));
    ASSERT_TRUE(WriteFileAtomically(PictureFolder() + "/notes.txt", "the user's"));
    events_.Reset();
    list_.Clear();
    list_.AppendRow({"n", "", "", "1002"});
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_, PackageMode::Overwrite), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    const ExistingPackage now = ReadExistingPackage(savePath_);
    ASSERT_EQ(now.rows.size(), 1u);
    for (const std::string& file : oldFiles) EXPECT_FALSE(fs::exists(file)) << file;
    for (const std::string& file : PictureFilesOfRow(now.rows[0], PackageLayout::Version5, folder))
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(PictureFolder() + "/stray.tbi"));
    EXPECT_EQ(ReadFile(PictureFolder() + "/notes.txt"), "the user's");
}

// One run per package: a second one is refused before any request, naming the package.
TEST_F(EngineTest, ASecondRunOnOnePackageIsRefused) {
    service_.SetItem("1001", ItemXml(service_.HostPort(), "t"));
    AddRows(1);
    PackageLock other;
    std::string problem;
    ASSERT_EQ(other.Acquire(savePath_, problem), PackageLock::Result::Locked);
    EXPECT_TRUE(fs::exists(PackageLock::PathFor(savePath_)));
    auto job = MakeJob();
    EXPECT_EQ(job->StartRun(savePath_), StartResult::PackageBusy);
    EXPECT_EQ(events_.Messages(), (std::vector<std::string>{PackageBusyMessage(savePath_)}));
    EXPECT_TRUE(service_.Calls().empty());
    EXPECT_FALSE(fs::exists(savePath_));
    other.Release();
    EXPECT_FALSE(fs::exists(PackageLock::PathFor(savePath_)));
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    // While it runs, another job on the same package is refused.
    auto second = MakeJob();
    EXPECT_EQ(second->StartRun(savePath_), StartResult::PackageBusy);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    EXPECT_FALSE(fs::exists(PackageLock::PathFor(savePath_)));  // the run let it go
    EXPECT_NE(ReadFile(savePath_).find("1001"), std::string::npos);
}

// A journal beside the package is trusted only so far as it proves itself: a linked journal is
// never followed, a journal of another package is refused, and of its rows only whole rows of
// the layout, of items in the list, whose pictures are there, are taken over; the others are
// fetched again and said so.
TEST_F(EngineTest, AJournalIsCheckedBeforeItIsTrusted) {
    for (int i = 1; i <= 5; ++i) {
        service_.SetItem(std::to_string(1000 + i), ItemXml(service_.HostPort(), "t"));
    }
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    const std::string journalPath = RunJournal::PathFor(savePath_);
    const std::string folder = fs::absolute(PictureFolder()).lexically_normal().string();
    fs::create_directories(folder);
    auto row = [](const std::string& id, const std::string& picture) {
        ItemRecord record;
        record.title = "journal " + id;
        return BuildPackageRow(record, picture.empty() ? "" : picture + ":1:0:|;", id,
                               PackageLayout::Version5, "mall.example");
    };
    ASSERT_TRUE(WriteFileAtomically(folder + "/have.tbi", "\xFF\xD8"));
    std::string shortRow = row("1002", "");
    shortRow.erase(shortRow.rfind(','));  // 47 columns
    shortRow += "\r\n";
    AddRows(4);  // 1001 .. 1004; 1005 is not in the list
    const std::string listDigest = ListDigest(list_);
    {
        RunJournal journal;
        ASSERT_TRUE(journal.Open(journalPath, PackageLayout::Version5, {}, "pkg.csv", listDigest));
        ASSERT_TRUE(journal.Append("1001", row("1001", "have")).Recorded());
        ASSERT_TRUE(journal.Append("1002", shortRow).Recorded());
        ASSERT_TRUE(journal.Append("1003", row("1003", "gone")).Recorded());
        ASSERT_TRUE(journal.Append("1005", row("1005", "")).Recorded());
    }
    std::string journalBytes = ReadFile(journalPath);

    // A link in the journal's place, and a journal naming another package: refused, untouched.
    const std::string elsewhere = (folder_ / "elsewhere").string();
    ASSERT_TRUE(WriteFileAtomically(elsewhere, journalBytes));
    fs::rename(journalPath, journalPath + ".kept");
    fs::create_symlink(elsewhere, journalPath);
    auto job = MakeJob();
    EXPECT_EQ(job->StartRun(savePath_), StartResult::JournalMismatch);
    EXPECT_NE(events_.Messages().at(0).find(Gbk("是一个符号链接")), std::string::npos);
    EXPECT_EQ(ReadFile(elsewhere), journalBytes);
    fs::remove(journalPath);
    {
        RunJournal foreign;
        ASSERT_TRUE(foreign.Open(journalPath, PackageLayout::Version5, {}, "other.csv", "x"));
    }
    EXPECT_EQ(job->StartRun(savePath_), StartResult::JournalMismatch);
    EXPECT_NE(events_.Messages().at(1).find(Gbk("属于另一个数据包（other.csv）")),
              std::string::npos);
    EXPECT_TRUE(service_.Calls().empty());
    fs::rename(journalPath + ".kept", journalPath);

    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    // 1001 was taken over; 1002 (47 columns) and 1003 (its picture is gone) were fetched
    // again, 1004 as a new item; 1005 is not in the list and not in the package.
    std::vector<std::string> fetched;
    for (const std::string& call : service_.Calls())
        fetched.push_back(call.substr(call.find(':') + 1));
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"1002", "1003", "1004"}));
    std::vector<std::string> packaged;
    for (const PackageRecord& r : ReadExistingPackage(savePath_).rows)
        packaged.push_back(r.itemNumber);
    std::sort(packaged.begin(), packaged.end());
    EXPECT_EQ(packaged, (std::vector<std::string>{"1001", "1002", "1003", "1004"}));
    EXPECT_EQ(log_.Count(" 行不能接续（不是5.X格式的一行）"), 1);
    EXPECT_EQ(log_.Count(" 行不能接续（图片文件不存在）"), 1);
    EXPECT_EQ(log_.Count(" 行不能接续（宝贝不在当前列表中）"), 1);
    EXPECT_FALSE(fs::exists(journalPath));
    EXPECT_EQ(list_.RowCount(), 0u);
}

// A row the journal cannot record (a full disk) is not written either: its item fails with
// that cause, named in its line and in the summary, so that a full disk never stops the
// journal in silence. With room again, the next run makes every row.
TEST_F(EngineTest, ARowTheJournalCannotRecordFailsItsItem) {
    const fs::path small = folder_ / "small";
    fs::create_directories(small);
    const testsupport::SmallFileSystem disk(small.string(), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system could be mounted";
    // Rows longer than the room left in the journal's first block.
    std::string item = ItemXml(service_.HostPort(), "t");
    item.insert(item.find("</desc>"), std::string(8000, 'x'));
    for (int i = 1; i <= 3; ++i) service_.SetItem(std::to_string(1000 + i), item);
    Configure(PackageLayout::Version5, PictureMode::None, PictureFailurePolicy::Delete);
    AddRows(3);
    const std::string savePath = (small / "pkg.csv").string();
    const std::string journalPath = RunJournal::PathFor(savePath);
    {
        // The journal of this package and list, empty; then the disk is full.
        RunJournal journal;
        ASSERT_TRUE(
            journal.Open(journalPath, PackageLayout::Version5, {}, "pkg.csv", ListDigest(list_)));
    }
    disk.Fill("filler");
    RunServices services = service_.Services();
    services.writePicture = [](const std::string&, std::string_view) { return std::string(); };
    GenerationJob job(list_, log_, settings_, events_, credentials_, services);
    job.SetMallHost("mall.example");

    ASSERT_EQ(job.StartRun(savePath), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job.WaitForWorkers();
    const RunSummary summary = events_.At(0);
    EXPECT_FALSE(summary.packageWritten);
    EXPECT_EQ(summary.successCount, 0);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].cause, Gbk("记录文件写入失败：磁盘空间不足"));
    EXPECT_EQ(summary.failures[0].itemNumbers.size(), 3u);
    EXPECT_EQ(log_.Count(" 失败原因：记录文件写入失败：" + journalPath + ": 磁盘空间不足\r\n"), 3);
    EXPECT_EQ(list_.RowCount(), 3u);
    EXPECT_FALSE(fs::exists(savePath));

    fs::remove(small / "filler");
    events_.Reset();
    ASSERT_EQ(job.StartRun(savePath), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job.WaitForWorkers();
    EXPECT_TRUE(events_.At(0).packageWritten);
    EXPECT_EQ(ReadExistingPackage(savePath).rows.size(), 3u);
    EXPECT_FALSE(fs::exists(journalPath));
}

TEST_F(EngineTest, StartChecks) {
    auto job = MakeJob();
    EXPECT_EQ(job->StartRun(savePath_), StartResult::EmptyList);
    AddRows(2);
    EXPECT_EQ(job->StartRun(""), StartResult::EmptySavePath);
    EXPECT_EQ(events_.Messages().at(0), Gbk("请检查保存的文件名是否正确！"));
    for (int i = 0; i < 999; ++i) list_.AppendRow({"x", "", "", ""});
    EXPECT_EQ(job->StartRun(savePath_), StartResult::TooManyRows);  // before empty IDs go
    EXPECT_EQ(list_.RowCount(), 1001u);
    EXPECT_FALSE(fs::exists(savePath_));
    list_.RemoveRow(1000);
    list_.RemoveRow(999);
    list_.AppendRow({"x", "", "", ""});
    ASSERT_EQ(list_.RowCount(), 1000u);
    // 1000 rows start; all but two have no ID.
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    EXPECT_EQ(job->StartRun(savePath_), StartResult::AlreadyRunning);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    EXPECT_EQ(events_.Summaries().at(0).itemTotal, 2);
}

TEST_F(EngineTest, EmptyIdsOnlyWriteNoPackage) {
    list_.AppendRow({"a", "", "", ""});
    list_.AppendRow({"b", "", "", ""});
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    EXPECT_FALSE(fs::exists(savePath_));
    EXPECT_EQ(log_.Count("没有一个宝贝生成成功，数据包没有写入"), 1);
    const auto summary = events_.Summaries().at(0);
    EXPECT_EQ(summary.itemTotal, 0);
    EXPECT_EQ(summary.successCount, 0);
    EXPECT_EQ(summary.failureCount, 0);
    EXPECT_EQ(log_.Count(" 第：0/0 个宝贝 下载完成！成功： 0 失败：0 正在写文件...\r\n"), 1);
}

// Five workers on five copies of one item at once: they write the same description pictures
// at the same moment and take their main pictures in the same (fixed) millisecond.
TEST_F(EngineTest, ConcurrentCopiesOfOneItemKeepEveryPictureWhole) {
    const std::string id = "12903878803";
    service_.SetItem(id, ItemXml(service_.HostPort(), "same"));
    service_.SetDelayMs(5);
    for (int i = 0; i < 5; ++i) list_.AppendRow({"copy", "", "", id});
    auto job = MakeJob();
    ASSERT_EQ(job->StartRun(savePath_), StartResult::Started);
    ASSERT_TRUE(events_.WaitFinished());
    job->WaitForWorkers();
    EXPECT_EQ(events_.Summaries().at(0).successCount, 5);
    std::size_t tbi = 0;
    for (const auto& entry : fs::directory_iterator(PictureFolder())) {
        if (entry.path().extension() == ".tbi") ++tbi;
    }
    EXPECT_EQ(tbi, 15u);  // 5 items × (2 main + 1 property), none overwritten
    std::size_t described = 0;
    for (const auto& entry : fs::directory_iterator(PictureFolder() + "/same")) {
        const std::string content = ReadFile(entry.path().string());
        EXPECT_TRUE(content == "\xFF\xD8\xFF\xE0jpeg-a" || content == "GIF89a-b") << entry.path();
        ++described;
    }
    EXPECT_EQ(described, 2u);  // no temporary files left behind
}

// Main pictures taken in the same millisecond get different names.
TEST_F(EngineTest, PictureNamesTakenInOneMillisecondDiffer) {
    PictureNames names;
    const std::string first = names.Claim("1700000000000T1");
    const std::string second = names.Claim("1700000000000T1");
    EXPECT_EQ(first, Md5Hex("1700000000000T1"));
    EXPECT_NE(first, second);
    EXPECT_EQ(second.size(), 32u);
}

TEST(ReadItemRecord, TextsLoseNulAndBytesThatAreNoGbk) {
    // A title with a NUL and a stray 0xFF, a SKU property with a cut-off lead byte, a
    // description with an unmapped pair: every field comes out as text a file can hold.
    const std::string answer = "<item_get_response><item><title>" + std::string("a\0b\xFF", 4) +
                               Gbk("衫") +
                               "</title><skus><sku><properties>1:2\xD6</properties></sku></skus>"
                               "<desc>x\xAA\xA1y</desc></item></item_get_response>";
    XmlDocument document;
    ASSERT_TRUE(document.Load(answer));
    const ItemRecord record = ReadItemRecord(document);
    EXPECT_EQ(record.title, "ab?" + Gbk("衫"));
    ASSERT_EQ(record.skus.size(), 1u);
    EXPECT_EQ(record.skus[0].properties, "1:2?");
    EXPECT_EQ(record.desc, "x?y");
}

}  // namespace
}  // namespace tessaloom
