// tessaloom-cli collect end to end against the in-process sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "commands.h"
#include "common/child_program.h"
#include "common/sandbox_fixture.h"
#include "common/temp_folder.h"
#include "listing/list_file.h"
#include "listing/listing_run.h"
#include "sandbox_server.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/page_text.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, holding a "home" subfolder that is passed as --home,
// and runs against the shared in-process sandbox. Tests that need different server behaviour start
// a server of their own.
class CollectCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every later path is built from this folder, so the test stops here if it is empty.
        ASSERT_FALSE(folder_.Path().empty());
        fs::create_directories(Path("home"));
    }

    std::string Path(const std::string& name) const { return folder_.File(name); }
    std::string Port() const { return std::to_string(server_->Port()); }

    // The caller's arguments come first, so stray or malformed ones are seen as the test wrote
    // them. The endpoints follow: item host, a mall host of detail.localhost on the sandbox port,
    // and a 5-second timeout. As the tests below check, the exit code is 0 when rows are written,
    // 1 when nothing is collected, 2 for a usage error and 3 when rows are written but some are
    // missing.
    int Collect(std::vector<std::string> args) const {
        args.insert(args.end(), {"--home", Path("home"), "--item-host", server_->HostPort(),
                                 "--mall-host", "detail.localhost:" + Port(), "--timeout", "5"});
        return RunCollectCommand(std::move(args));
    }
    // The file is read as raw bytes, so the checks see exact CRLF line ends and GBK text. The
    // result of ReadWholeFile is not checked.
    static std::string ReadBytes(const std::string& path) {
        std::string bytes;
        ReadWholeFile(path, bytes);
        return bytes;
    }

    testsupport::TempFolder folder_;
    // The server is shared by the whole process and is not owned by the fixture.
    sandbox::SandboxServer* server_ = &testsupport::SharedSandbox();
};

TEST_F(CollectCommandTest, ShopThenOneMoreItemAppended) {
    const auto& catalog = server_->Catalog();
    const std::string shop = catalog.Shops()[2].host;
    const std::string out = Path("list.txt");
    // A stray argument is a usage error, and nothing is written.
    ASSERT_EQ(Collect({"stray", "--mode", "shop", "--address",
                       "http://" + shop + ":" + Port() + "/", "--out", out}),
              2);
    // A usage error exits 2 before the output file is created.
    EXPECT_FALSE(fs::exists(out));
    ASSERT_EQ(Collect({"--mode", "shop", "--address", "http://" + shop + ":" + Port() + "/",
                       "--out", out}),
              0);
    // The set of ids must equal the shop's catalogue, and the row count must equal the set size,
    // so no item is listed twice.
    ListFileRead read = ReadListFile(out);
    ASSERT_TRUE(read.opened);
    std::set<std::string> ids;
    for (const ItemRow& row : read.content.rows) ids.insert(row.id);
    std::set<std::string> expected;
    for (const auto* item : catalog.ItemsOf(shop)) expected.insert(item->id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(read.content.rows.size(), expected.size());

    const auto& item = catalog.Items()[0];
    const std::string address = "http://" + server_->HostPort() + "/item.htm?id=" + item.id;
    // With --append, a single item adds exactly one row at the end. The name is the title with its
    // HTML references decoded, the price is empty, and the address is kept as given.
    ASSERT_EQ(Collect({"--mode", "single", "--address", address, "--out", out, "--append"}), 0);
    read = ReadListFile(out);
    ASSERT_EQ(read.content.rows.size(), expected.size() + 1);
    EXPECT_EQ(read.content.rows.back(),
              (ItemRow{DecodeHtmlReferences(item.title), "", address, item.id}));

    // Collected again, the same shop and the same item add nothing: the list holds each item
    // once, and the file stays as it was.
    const std::string before = ReadBytes(out);
    // The address has leading spaces, no scheme and a trailing newline, yet it still names the
    // shop. Every item is already in the list, so the run exits 1 and the bytes stay the same.
    EXPECT_EQ(Collect({"--mode", "shop", "--address", "  " + shop + ":" + Port() + "\n", "--out",
                       out, "--append"}),
              1);
    EXPECT_EQ(Collect({"--mode", "single", "--address", address, "--out", out, "--append"}), 1);
    EXPECT_EQ(ReadBytes(out), before);
}

// A listing page that keeps failing is tried three times, logged with its cause instead of
// "读取成功", and the listing's end says a page is missing: the rows are written, exit 3.
TEST_F(CollectCommandTest, AFailingPageIsNamedAndTheExitSaysRowsAreMissing) {
    // Listing retries wait only 1 ms and then 2 ms, which is why the log lines below say 0.001 and
    // 0.002 seconds. The pacing is a process-wide default, so it is put back right after the run
    // and before any check.
    ListingCollector::SetDefaultPacing(
        ListingPacing{{std::chrono::milliseconds(1), std::chrono::milliseconds(2)}});
    sandbox::SandboxOptions options;
    // With port 0 the server takes any free port, and Port() reports the one it got.
    options.port = 0;
    options.itemCount = 200;
    // The sandbox answers listing page 2 with HTTP 503 every time, so all three tries fail.
    options.failingPage = 2;
    sandbox::SandboxServer faulty(options);
    ASSERT_TRUE(faulty.Start());
    const auto& catalog = faulty.Catalog();
    std::string shop;
    std::size_t most = 0;
    // The shop with the most items is chosen, because the failing page must exist. Pages hold 20
    // rows, so more than 20 items gives at least two pages.
    for (const auto& candidate : catalog.Shops()) {
        const std::size_t count = catalog.ItemsOf(candidate.host).size();
        if (count > most) {
            most = count;
            shop = candidate.host;
        }
    }
    ASSERT_GT(most, 20u);  // two pages at least
    const std::string port = std::to_string(faulty.Port());
    const std::string out = Path("list.txt");
    ::testing::internal::CaptureStderr();
    const int code =
        RunCollectCommand({"--mode", "shop", "--address", "http://" + shop + ":" + port + "/",
                           "--out", out, "--log", Path("log.txt"), "--home", Path("home"),
                           "--item-host", faulty.HostPort(), "--timeout", "5"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ListingCollector::SetDefaultPacing(ListingPacing());
    EXPECT_EQ(code, 3);
    // The failed page is named on the terminal with its cause, not only in the log.
    EXPECT_NE(err.find("page 2 could not be read: HTTP 503"), std::string::npos) << err;
    const ListFileRead read = ReadListFile(out);
    ASSERT_TRUE(read.opened);
    // Only page 2 is lost, and it holds min(20, most - 20) items. For example, with most = 45 the
    // pages hold 20, 20 and 5, so 25 rows remain. With most = 30 page 2 holds 10, so 20 rows
    // remain.
    EXPECT_EQ(read.content.rows.size(), most - std::min<std::size_t>(20, most - 20));
    const std::string log = ReadBytes(Path("log.txt"));
    // The log is GBK, so each UTF-8 line is converted before searching. Searching again from at +
    // 1 counts every occurrence.
    auto count = [&log](const std::string& utf8) {
        const std::string gbk = Utf8ToGbk(utf8);
        int n = 0;
        for (std::size_t at = log.find(gbk); at != std::string::npos; at = log.find(gbk, at + 1)) {
            ++n;
        }
        return n;
    };
    // The attempts are numbered 2/3 and 3/3, one retry line each, followed by one final failure
    // line.
    EXPECT_EQ(count("  第 2 页 HTTP 503，0.001秒后重试（第 2/3 次）\r\n"), 1);
    EXPECT_EQ(count("  第 2 页 HTTP 503，0.002秒后重试（第 3/3 次）\r\n"), 1);
    EXPECT_EQ(count("  第 2 页读取失败：HTTP 503\r\n"), 1);
    // The page count is the item count divided by 20, rounded up. For example, 45 items give 3
    // pages, and every page except page 2 logs a success line.
    const int pages = static_cast<int>((most + 19) / 20);
    EXPECT_EQ(count("  读取成功，成功提取了："), pages - 1);
    EXPECT_EQ(count("  共有 1 页未能读取\r\n"), 1);
}

// A closed terminal or a service manager stops a listing as Ctrl-C does: what was read is
// written, exit 3. A second signal leaves at once, and the list file stays as it was. The
// program itself, since it leaves with _Exit.
TEST_F(CollectCommandTest, SignalsWriteWhatWasReadAndASecondOneLeavesTheFileAlone) {
    sandbox::SandboxOptions options = testsupport::SandboxDefaults();
    // 2000 items and 150 ms per answer keep the listing running long enough for the signals to
    // arrive mid-run.
    options.itemCount = 2000;
    options.latencyMs = 150;
    const auto slow = testsupport::StartSandbox(options);
    ASSERT_TRUE(slow);
    std::string shop;
    std::size_t most = 0;
    for (const auto& candidate : slow->Catalog().Shops()) {
        const std::size_t count = slow->Catalog().ItemsOf(candidate.host).size();
        if (count > most) {
            most = count;
            shop = candidate.host;
        }
    }
    ASSERT_GT(most, 300u);  // many more pages than the five threads read at once
    // The built program runs as a child process, because a second signal ends it with _Exit, which
    // would also end this test process.
    const std::string program = TESSALOOM_BINARY_DIR "/src/cli/tessaloom-cli";
    const std::string out = Path("list.txt");
    const std::string earlier = "earlier content\r\n";
    struct Case {
        std::vector<int> signals;
        int code;
    };
    // SIGTERM alone and SIGHUP alone each write what was read and exit 3. SIGTERM followed by
    // SIGINT exits 130 at once.
    for (const Case& c : {Case{{SIGTERM}, 3}, Case{{SIGHUP}, 3}, Case{{SIGTERM, SIGINT}, 130}}) {
        SCOPED_TRACE(c.code);
        // Each case starts from known list contents and no log, so the wait below sees only this
        // run's log.
        ASSERT_TRUE(WriteFileAtomically(out, earlier));
        fs::remove(Path("log.txt"));
        testsupport::ChildProgram child(
            {program, "collect", "--mode", "shop", "--address",
             "http://" + shop + ":" + std::to_string(slow->Port()) + "/", "--out", out, "--log",
             Path("log.txt"), "--home", Path("home"), "--item-host", slow->HostPort(), "--timeout",
             "5"},
            Path("err.txt"));
        ASSERT_TRUE(child.Started());
        const std::string read = Gbk("  读取成功，成功提取了：");
        // The test waits up to 2000 × 5 ms = 10 s until a page is logged as read. That way rows
        // exist before the signal is sent.
        for (int i = 0; i < 2000 && ReadBytes(Path("log.txt")).find(read) == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const int signal : c.signals) child.Signal(signal);
        EXPECT_EQ(child.Wait(), c.code) << ReadBytes(Path("err.txt"));
        if (c.code == 130) {
            // After the second signal the list still holds exactly what was there before the run.
            EXPECT_EQ(ReadBytes(out), earlier);
            continue;
        }
        const ListFileRead list = ReadListFile(out);
        // The list has some rows but fewer than the shop holds, which shows the run stopped
        // partway through.
        EXPECT_GT(list.content.rows.size(), 0u);
        EXPECT_LT(list.content.rows.size(), most);
        EXPECT_NE(ReadBytes(Path("err.txt")).find("the listing was stopped"), std::string::npos);
    }
}

TEST_F(CollectCommandTest, NothingCollectedLeavesTheFileAlone) {
    const std::string out = Path("list.txt");
    // The file starts with one row in list-file form: four values separated by "||".
    const std::string kept = "a||1||2.00||http://x/1\r\n";
    ASSERT_TRUE(WriteFileAtomically(out, kept));
    const std::string shop = server_->Catalog().Shops()[0].host;
    EXPECT_EQ(Collect({"--mode", "list", "--address",
                       "http://" + shop + ":" + Port() + "/search.htm?search=y", "--out", out}),
              1);  // no category in the address
    // The "plain." host serves pages in no known layout. Nothing is collected, so even with
    // --append the file keeps its bytes.
    EXPECT_EQ(Collect({"--mode", "shop", "--address", "http://plain." + shop + ":" + Port() + "/",
                       "--out", out, "--append"}),
              1);  // pages in no layout
    EXPECT_EQ(ReadBytes(out), kept);

    // --append to a file that is no list file refuses to touch it.
    const std::string other = Path("notes.txt");
    ASSERT_TRUE(WriteFileAtomically(other, "my notes\r\n"));
    // The file holds no list rows, so --append refuses to touch it and exits 1.
    EXPECT_EQ(Collect({"--mode", "shop", "--address", "http://" + shop + ":" + Port() + "/",
                       "--out", other, "--append"}),
              1);
    EXPECT_EQ(ReadBytes(other), "my notes\r\n");
}

TEST_F(CollectCommandTest, AppendKeepsTheLinesItCannotRead) {
    const std::string out = Path("list.txt");
    // Two rows, a note, a line of five values and a line with a stray separator.
    const std::string note = "my notes: check prices";
    // A line of five values is not a row, and a bare "||" is not a row either.
    const std::string fiveParts = "a||b||1||2.00||http://x/1";
    const std::string stray = "||";
    ASSERT_TRUE(WriteFileAtomically(out, "one||11||1.00||http://x/11\r\n" + note + "\r\n" +
                                             fiveParts + "\r\ntwo||22||2.00||http://x/22\r\n" +
                                             stray + "\r\n"));
    const auto& item = server_->Catalog().Items()[0];
    const std::string address = "http://" + server_->HostPort() + "/item.htm?id=" + item.id;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Collect({"--mode", "single", "--address", address, "--out", out, "--append"}), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("3 lines of " + out + " that are no list row were kept"), std::string::npos)
        << err;
    // The readable rows come first, then the new row, whose empty price leaves an empty field. The
    // kept lines go at the end in their original order.
    EXPECT_EQ(ReadBytes(out), "one||11||1.00||http://x/11\r\ntwo||22||2.00||http://x/22\r\n" +
                                  item.title + "||" + item.id + "||||" + address + "\r\n" + note +
                                  "\r\n" + fiveParts + "\r\n" + stray + "\r\n");
    // Appending again keeps them once, not twice (another item: the list holds each once).
    const std::string other =
        "http://" + server_->HostPort() + "/item.htm?id=" + server_->Catalog().Items()[1].id;
    ASSERT_EQ(Collect({"--mode", "single", "--address", other, "--out", out, "--append"}), 0);
    const ListFileRead read = ReadListFile(out);
    // The list holds the two old rows plus two collected items, and each unreadable line is kept
    // once.
    EXPECT_EQ(read.content.rows.size(), 4u);
    EXPECT_EQ(read.content.skipped, (std::vector<std::string>{note, fiveParts, stray}));
}

TEST_F(CollectCommandTest, ALogThatCannotBeWrittenIsSaid) {
    // Every write to /dev/full fails, so the log cannot be written while the list still is. The
    // test is skipped where the device is absent.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string shop = server_->Catalog().Shops()[0].host;
    const std::string out = Path("list.txt");
    ::testing::internal::CaptureStderr();
    const int code = Collect({"--mode", "shop", "--address", "http://" + shop + ":" + Port() + "/",
                              "--out", out, "--log", "/dev/full"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);  // the list itself was written
    EXPECT_TRUE(fs::exists(out));
    EXPECT_NE(err.find("the log at '/dev/full' could not be written whole"), std::string::npos);
}

TEST_F(CollectCommandTest, UsageErrors) {
    // Each case is a usage error: no arguments, no address, unknown mode, no mode, no --out, --out
    // is a folder, an unknown flag, and a timeout that is not a number.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--mode", "shop", "--out", "x.txt"},
        {"--mode", "bogus", "--address", "http://a/", "--out", "x.txt"},
        {"--address", "http://a/", "--out", "x.txt"},
        {"--mode", "shop", "--address", "http://a/"},
        {"--mode", "shop", "--address", "http://a/", "--out", "/"},
        {"--mode", "shop", "--address", "http://a/", "--out", "x.txt", "--extra"},
        {"--mode", "shop", "--address", "http://a/", "--out", "x.txt", "--timeout", "soon"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& arg : args) joined += arg + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(Collect(args), 2);
    }
    // "x.txt" is relative to the working folder, and no failed run created it.
    EXPECT_FALSE(fs::exists("x.txt"));
}

}  // namespace
}  // namespace tessaloom
