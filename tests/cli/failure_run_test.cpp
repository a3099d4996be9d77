// tessaloom-cli generate against a small hostile service: every failed item is named with its
// cause, transient faults and gateway bans are waited out, pictures that are no pictures are
// left out, and the exit code says that rows are left.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "commands.h"
#include "common/short_pacing.h"
#include "common/temp_folder.h"
#include "listing/list_file.h"
#include "package/run_interfaces.h"
#include "pictures.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

std::string ItemXml(const std::string& base, const std::string& id,
                    const std::vector<std::string>& pictures) {
    std::string xml = "<item_get_response><item><title>T" + id + "</title><price>9.00</price>";
    xml += "<item_imgs>";
    for (const std::string& picture : pictures) {
        xml += "<item_img><url>" + base + picture + "</url></item_img>";
    }
    return xml + "</item_imgs></item></item_get_response>";
}

const char kBadGatewayPage[] =
    "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1>"
    "</center></body></html>";

// One credential; the gateway answers by item number, some of them badly.
class HostileService {
public:
    HostileService() {
        server_.Get("/logo320.xml", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<root><key appkey=\"21000001\" appsecret=\"s\"/></root>",
                                 "text/xml");
        });
        server_.Get(
            "/router/rest", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string id = request.get_param_value("num_iid");
                int call = 0;
                {
                    std::lock_guard lock(mutex_);
                    call = ++calls_[id];
                }
                if (id == "101") {
                    response.set_content(
                        ItemXml(Base(), id,
                                {"/pic/ok.jpg", "/pic/missing/a.jpg", "/pic/empty/b.jpg",
                                 "/pic/html/c.jpg", "/pic/ok.png"}),
                        "text/xml");
                } else if (id == "102" && call == 1) {
                    response.status = 503;
                } else if (id == "103") {
                    response.status = 503;
                } else if (id == "104" && call <= 2) {
                    response.set_content(
                        "<error_response><code>7</code><msg>App Call Limited</msg><sub_code>"
                        "accesscontrol.limited-by-app-api-access-count</sub_code><sub_msg>This ban "
                        "will last for 3 more seconds</sub_msg></error_response>",
                        "text/xml");
                } else if (id == "105") {
                    // An answer that never ends.
                    response.set_chunked_content_provider(
                        "text/xml", [](std::size_t, httplib::DataSink& sink) {
                            static const std::string chunk(1 << 16, 'x');
                            return sink.write(chunk.data(), chunk.size());
                        });
                } else if (id == "106") {
                    response.set_content(
                        "<error_response><code>15</code><msg>Remote service error</msg>"
                        "<sub_code>isv.invalid-parameter</sub_code></error_response>",
                        "text/xml");
                } else if (id == "108") {  // a proxy's error page, sent as a success
                    response.set_content(kBadGatewayPage, "text/html");
                } else if (id == "109") {  // very deep, and no item
                    std::string xml;
                    for (int i = 0; i < 20000; ++i) xml += "<a>";
                    for (int i = 0; i < 20000; ++i) xml += "</a>";
                    response.set_content(xml, "text/xml");
                } else if (id == "110") {  // a redirect to another host's page
                    response.set_redirect("http://localhost:" + std::to_string(port_) + "/gone");
                } else if (id == "111") {  // a redirect loop
                    response.set_redirect("/loop");
                } else if (id == "112") {  // an item without its title, pictures and all
                    const std::string xml = ItemXml(Base(), id, {"/pic/never.jpg"});
                    const std::string title = "<title>T" + id + "</title>";
                    response.set_content(
                        std::string(xml).replace(xml.find(title), title.size(), "<title></title>"),
                        "text/xml");
                } else {
                    response.set_content(ItemXml(Base(), id, {"/pic/ok.jpg"}), "text/xml");
                }
            });
        server_.Get("/gone", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kBadGatewayPage, "text/html");
        });
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/loop");
        });
        server_.Get(
            "/pic/.*", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string& path = request.path;
                {
                    std::lock_guard lock(mutex_);
                    ++calls_[path];
                }
                if (sandbox::IsMissingPicture(path)) {
                    response.status = 404;
                } else if (sandbox::BrokenPictureOf(path) == sandbox::BrokenPicture::Empty) {
                    response.set_content("", "image/jpeg");
                } else if (sandbox::BrokenPictureOf(path) == sandbox::BrokenPicture::Html) {
                    response.set_content("<html><body>no</body></html>", "text/html");
                } else {
                    response.set_content(sandbox::PictureBytes(path), "image/jpeg");
                }
            });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileService() {
        server_.stop();
        thread_.join();
    }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Base() const { return "http://" + HostPort(); }
    int Calls(const std::string& idOrPath) {
        std::lock_guard lock(mutex_);
        return calls_[idOrPath];
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, int> calls_;
};

class FailureRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultRetryPacing(testsupport::ShortRetryPacing());
        folder_ = fs::temp_directory_path() /
                  ("tessaloom-failures-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "out");
    }
    void TearDown() override {
        SetDefaultRetryPacing(RetryPacing());
        fs::remove_all(folder_);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::vector<ItemRow> WriteList(const std::vector<std::string>& ids) {
        std::vector<ItemRow> rows;
        for (const std::string& id : ids) rows.push_back({"n" + id, "", "", id});
        EXPECT_TRUE(WriteListFile(Path("list.txt"), rows));
        return rows;
    }

    int Generate() {
        return RunGenerateCommand({"--home", Path("home"), "--config-base", service_.Base(),
                                   "--gateway-host", service_.HostPort(), "--proxy-host",
                                   service_.HostPort(), "--timeout", "20", "--list",
                                   Path("list.txt"), "--out", Path("out/pkg.csv"), "--log",
                                   Path("log.txt"), "--remaining", Path("left.txt")});
    }

    // The failure lines of the log, each with the success lines of its row logged before it.
    std::vector<std::string> SuccessLinesBeforeFailures() const {
        const std::string log = ReadFile(Path("log.txt"));
        const std::string failed = Gbk(" 失败原因：");
        const std::string rowStart = Gbk("  第：");
        const std::string rowEnd = Gbk(" 个宝贝 ID：");
        std::vector<std::string> found;
        for (std::size_t at = log.find(failed); at != std::string::npos;
             at = log.find(failed, at + 1)) {
            const std::size_t lineStart = log.rfind("\r\n", at) + 2;
            const std::size_t rowAt = log.find(rowStart, lineStart) + rowStart.size();
            const std::string row = log.substr(rowAt, log.find(rowEnd, rowAt) - rowAt);
            for (const char* success : {"  获取成功 第：", "  成功获取 第："}) {
                const std::string line = Gbk(success) + row + " ";
                if (const std::size_t before = log.rfind(line, lineStart);
                    before != std::string::npos) {
                    found.push_back(GbkToUtf8(log.substr(before, log.find("\r\n", at) - before)));
                }
            }
        }
        return found;
    }

    int Lines(const std::string& utf8) const {
        const std::string log = ReadFile(Path("log.txt"));
        const std::string gbk = Gbk(utf8);
        int count = 0;
        for (std::size_t at = log.find(gbk); at != std::string::npos; at = log.find(gbk, at + 1)) {
            ++count;
        }
        return count;
    }

    HostileService service_;
    fs::path folder_;
};

TEST_F(FailureRunTest, EveryFailedItemIsNamedWithItsCause) {
    WriteList({"101", "102", "103", "104", "105", "106", "108", "109", "110", "111", "112"});
    ::testing::internal::CaptureStderr();
    const int code = Generate();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 3);  // a package, with rows left

    // One cause line per failed item, naming it.
    EXPECT_EQ(Lines(" ID：103 失败原因：HTTP 503\r\n"), 1);
    EXPECT_EQ(Lines(" ID：105 失败原因：答复过大（超过 8 MB）\r\n"), 1);
    EXPECT_EQ(
        Lines(" ID：106 失败原因：网关错误 15 Remote service error (isv.invalid-parameter)\r\n"),
        1);
    // Answers that read as documents but hold no item (an error page, deep nesting, the page
    // a redirect to another host gives, an item without its title), and a redirect loop.
    for (const char* id : {"108", "109", "110", "112"}) {
        EXPECT_EQ(Lines(" ID：" + std::string(id) + " 失败原因：答复中没有宝贝\r\n"), 1) << id;
    }
    EXPECT_EQ(Lines(" ID：111 失败原因：网络错误："), 1);
    EXPECT_EQ(Lines("失败原因："), 8);
    // No success line before any failure line, and no picture asked for a failed item.
    EXPECT_EQ(SuccessLinesBeforeFailures(), std::vector<std::string>());
    EXPECT_EQ(service_.Calls("/pic/never.jpg"), 0);
    // A 503 is tried three times; the item that got one 503 was tried again into success.
    EXPECT_EQ(Lines("HTTP 503，0.001秒后重试（第 2/3 次）\r\n"), 2);
    EXPECT_EQ(Lines("HTTP 503，0.002秒后重试（第 3/3 次）\r\n"), 1);
    // The ban rested the only key: the wait is logged, and the item came through.
    EXPECT_EQ(Lines("  应用密钥 21000001 调用受限，暂停使用 3 秒\r\n"), 2);
    EXPECT_GE(Lines("  所有应用密钥均调用受限，等待至 "), 1);
    // A failed fetch never says it succeeded.
    EXPECT_EQ(Lines("  获取成功 第："), 3);

    // The package holds 101, 102 and 104; the others are left for another run.
    const std::string package = ReadFile(Path("out/pkg.csv"));
    for (const char* id : {"101", "102", "104"}) {
        EXPECT_NE(package.find("\"T" + std::string(id) + "\""), std::string::npos) << id;
    }
    EXPECT_EQ(package.find("T103"), std::string::npos);
    const ListFileRead left = ReadListFile(Path("left.txt"));
    ASSERT_TRUE(left.opened);
    std::vector<std::string> leftIds;
    for (const ItemRow& row : left.content.rows) leftIds.push_back(row.id);
    std::sort(leftIds.begin(), leftIds.end());
    EXPECT_EQ(leftIds,
              (std::vector<std::string>{"103", "105", "106", "108", "109", "110", "111", "112"}));

    // 101's 404, empty and HTML pictures are left out: two pictures listed, two files, none
    // of them empty; the summary counts the item.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder_ / "out" / "pkg")) {
        ASSERT_TRUE(entry.is_regular_file());
        EXPECT_GT(entry.file_size(), 0u);
        ++files;
    }
    EXPECT_EQ(files, 2u + 2u);  // 101's two, 102's and 104's one each
    const std::size_t row101 = package.find("\"T101\"");
    ASSERT_NE(row101, std::string::npos);
    const std::string line101 = package.substr(row101, package.find("\r\n", row101) - row101);
    EXPECT_NE(line101.find(":1:0:|;"), std::string::npos);
    EXPECT_NE(line101.find(":1:1:|;"), std::string::npos);
    EXPECT_EQ(line101.find(":1:2:|;"), std::string::npos);
    EXPECT_EQ(Lines("下载失败：HTTP 404，已从图片列中略去\r\n"), 1);
    EXPECT_EQ(Lines("下载失败：图片为空，已从图片列中略去\r\n"), 1);
    EXPECT_EQ(Lines("下载失败：不是图片，已从图片列中略去\r\n"), 1);
    EXPECT_EQ(Lines(" 个宝贝 缺少 3 张图片，已写入数据包\r\n"), 1);

    EXPECT_NE(err.find("Items: 11, written: 3, failed: 8"), std::string::npos) << err;
    EXPECT_NE(err.find("  HTTP 503: 1 (103)"), std::string::npos) << err;
    EXPECT_NE(err.find("Written with missing pictures: 1"), std::string::npos) << err;
}

// A file where the picture folder should be: the items cannot keep their pictures, so they
// fail with the reason and stay in the remaining list.
TEST_F(FailureRunTest, PicturesThatCannotBeWrittenFailTheirItems) {
    const auto rows = WriteList({"107", "101"});
    ASSERT_TRUE(WriteFileAtomically(Path("out/pkg"), "in the way"));
    EXPECT_EQ(Generate(), 1);  // no row made, no package written
    EXPECT_EQ(Lines(" ID：107 失败原因：图片无法写入：" + Path("out/pkg") + "/"), 1);
    EXPECT_EQ(Lines(": Not a directory\r\n"), 2);
    const ListFileRead left = ReadListFile(Path("left.txt"));
    ASSERT_TRUE(left.opened);
    EXPECT_EQ(left.content.rows.size(), 2u);
    EXPECT_EQ(ReadFile(Path("out/pkg")), "in the way");
}

}  // namespace
}  // namespace tessaloom
