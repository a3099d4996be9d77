// What tessaloom-cli says while it works: on a terminal (a pseudo-terminal here) a live
// progress line, the failed items and a closing summary; elsewhere plain lines, one per
// finished item; --quiet and --verbose; and the paths it refuses before doing anything.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "common/sandbox_fixture.h"
#include "common/short_pacing.h"
#include "common/temp_folder.h"
#include "common/text_count.h"
#include "listing/list_file.h"
#include "package/run_interfaces.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

extern char** environ;

namespace tessaloom {
namespace {

using testsupport::CountOf;

namespace fs = std::filesystem;

// An item number the catalogue does not hold: its item fails.
const std::string kUnknownItem = "999999999";

using testsupport::ReadFile;

struct Outcome {
    int code = -1;
    std::string said;  // standard error (and, on the terminal, standard output)
};

// Runs the built program on a pseudo-terminal 120 columns wide and reads what it writes there
// until it ends; a program still running after the time limit is killed.
Outcome RunOnTerminal(const std::vector<std::string>& args) {
    const std::string program = std::string(TESSALOOM_BINARY_DIR) + "/src/cli/tessaloom-cli";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    // The terminal is the program's standard input, output and error.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) child = -1;
    Outcome outcome;
    if (child < 0) {
        ::close(master);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) continue;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            outcome.said.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;  // EIO: the program ended and the terminal closed
        }
    }
    if (std::chrono::steady_clock::now() >= deadline) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Runs a command in this process with standard error going to a file, as in a pipe.
Outcome RunPlain(int (*command)(std::vector<std::string>), std::vector<std::string> args) {
    ::testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.code = command(std::move(args));
    outcome.said = ::testing::internal::GetCapturedStderr();
    return outcome;
}

class ConsoleOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetDefaultRetryPacing(testsupport::ShortRetryPacing()); }

    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        fs::create_directories(Path("home"));
        // Three catalogue items and one the catalogue lacks; the first name holds control
        // sequences, as a title copied from a page may.
        const auto& items = server_->Catalog().Items();
        std::vector<ItemRow> rows;
        for (std::size_t i = 0; i < 3; ++i) {
            rows.push_back({items[i].title, items[i].price, "", items[i].id});
        }
        rows[0].name = Gbk("标题\x1B[2J\x1B]0;x\x07");
        rows.insert(rows.begin() + 2, ItemRow{"missing", "1", "", kUnknownItem});
        ASSERT_TRUE(WriteListFile(Path("list.txt"), rows));
    }

    std::string Path(const std::string& name) const { return folder_.File(name); }
    std::string Port() const { return std::to_string(server_->Port()); }

    std::vector<std::string> Endpoints() const {
        return {"--home",         Path("home"),
                "--config-base",  server_->BaseAddress(),
                "--gateway-host", server_->HostPort(),
                "--proxy-host",   server_->HostPort(),
                "--item-host",    server_->HostPort(),
                "--mall-host",    "detail.localhost:" + Port(),
                "--timeout",      "5"};
    }
    // generate of the list into `name`/pkg.csv, a folder that does not exist yet.
    std::vector<std::string> Generate(const std::string& name,
                                      std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {
            "--list", Path("list.txt"),    "--out",       Path(name + "/sub/pkg.csv"),
            "--log",  Path(name + ".log"), "--remaining", Path(name + ".left.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::vector<std::string> endpoints = Endpoints();
        args.insert(args.end(), endpoints.begin(), endpoints.end());
        return args;
    }
    // The cause the log file gives the unknown item, in UTF-8.
    std::string CauseInLog(const std::string& log) const {
        const std::string marker = Gbk("ID：") + kUnknownItem + Gbk(" 失败原因：");
        const std::size_t at = log.find(marker);
        if (at == std::string::npos) return {};
        const std::size_t start = at + marker.size();
        return GbkToUtf8(log.substr(start, log.find("\r\n", start) - start));
    }
    // The closing summary every mode ends with.
    void ExpectSummary(const std::string& said, const std::string& name) const {
        EXPECT_NE(said.find("Items: 4, written: 3, failed: 1"), std::string::npos) << said;
        EXPECT_NE(said.find("Package: " + Path(name + "/sub/pkg.csv") + ", pictures in " +
                            Path(name + "/sub/pkg/")),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("Left for another run: 1 item(s) in " + Path(name + ".left.txt")),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("Log: " + Path(name + ".log")), std::string::npos) << said;
    }

    testsupport::TempFolder folder_;
    sandbox::SandboxServer* server_ = &testsupport::SharedSandbox();
};

TEST_F(ConsoleOutputTest, OnATerminal) {
    std::vector<std::string> args = Generate("tty");
    args.insert(args.begin(), "generate");
    const Outcome run = RunOnTerminal(args);
    ASSERT_EQ(run.code, 3) << run.said;
    const std::string log = ReadFile(Path("tty.log"));
    const std::string cause = CauseInLog(log);
    ASSERT_FALSE(cause.empty()) << GbkToUtf8(log);

    // The live line, redrawn in place: counts, pace and what is left.
    EXPECT_GE(CountOf(run.said, "\r\x1B[K["), 1) << run.said;
    EXPECT_NE(run.said.find(" done, 1 failed, "), std::string::npos) << run.said;
    EXPECT_TRUE(run.said.find("/s, ") != std::string::npos ||
                run.said.find("/min, ") != std::string::npos ||
                run.said.find("/s\r") != std::string::npos ||
                run.said.find("/min\r") != std::string::npos)
        << run.said;
    // The failed item on a line of its own, with its cause; the written ones have none.
    EXPECT_EQ(CountOf(run.said, "item 3/4 (ID " + kUnknownItem + ") failed: " + cause), 1)
        << run.said;
    EXPECT_EQ(CountOf(run.said, ") written"), 0) << run.said;
    ExpectSummary(run.said, "tty");
    // The activity log is in the log file only, and no control byte of a name reached either.
    EXPECT_EQ(run.said.find("线程："), std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("\x1B[2J"), std::string::npos);
    EXPECT_NE(log.find(Gbk("标题?[2J?]0;x?")), std::string::npos) << GbkToUtf8(log);
    EXPECT_EQ(log.find('\x1B'), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Path("tty/sub/pkg.csv")));

    // collect: a line of the pages read, the summary, and its list in a folder it made.
    const std::string shop = server_->Catalog().Shops()[1].host;
    std::vector<std::string> collect = {"collect",
                                        "--mode",
                                        "shop",
                                        "--address",
                                        "http://" + shop + ":" + Port() + "/",
                                        "--out",
                                        Path("collected/list.txt")};
    const std::vector<std::string> endpoints = Endpoints();
    collect.insert(collect.end(), endpoints.begin(), endpoints.end());
    const Outcome listing = RunOnTerminal(collect);
    ASSERT_EQ(listing.code, 0) << listing.said;
    const ListFileRead read = ReadListFile(Path("collected/list.txt"));
    ASSERT_TRUE(read.opened);
    ASSERT_FALSE(read.content.rows.empty());
    EXPECT_NE(listing.said.find("\r\x1B[Kpages read: "), std::string::npos) << listing.said;
    EXPECT_NE(listing.said.find(std::to_string(read.content.rows.size()) + " rows collected"),
              std::string::npos)
        << listing.said;
    EXPECT_EQ(listing.said.find("线程"), std::string::npos) << listing.said;
}

TEST_F(ConsoleOutputTest, PlainLinesQuietAndVerbose) {
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        bool itemLines;
        bool activity;
    };
    const Case cases[] = {
        {"plain", {}, true, false},
        {"quiet", {"--quiet"}, false, false},
        {"verbose", {"--verbose"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunPlain(RunGenerateCommand, Generate(c.name, c.flags));
        ASSERT_EQ(run.code, 3) << run.said;
        const std::string cause = CauseInLog(ReadFile(Path(c.name + ".log")));
        ASSERT_FALSE(cause.empty());
        // No carriage return, no escape sequence: lines a file or a pipe can hold.
        EXPECT_EQ(run.said.find('\r'), std::string::npos) << run.said;
        EXPECT_EQ(run.said.find('\x1B'), std::string::npos) << run.said;
        // One line per finished item, the failed one with its cause.
        const auto& items = server_->Catalog().Items();
        EXPECT_EQ(CountOf(run.said, "(ID " + items[0].id + ") written\n"), c.itemLines ? 1 : 0);
        EXPECT_EQ(CountOf(run.said, ") written"), c.itemLines ? 3 : 0) << run.said;
        EXPECT_EQ(CountOf(run.said, "item 3/4 (ID " + kUnknownItem + ") failed: " + cause + "\n"),
                  c.itemLines ? 1 : 0)
            << run.said;
        EXPECT_EQ(run.said.find("线程：") != std::string::npos, c.activity) << run.said;
        ExpectSummary(run.said, c.name);
        if (c.name == "quiet") {
            // Nothing but the summary: the counts, the cause group, the items short of
            // pictures and where things are.
            std::size_t start = 0;
            for (std::size_t end; (end = run.said.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                const std::string line = run.said.substr(start, end - start);
                bool summary = false;
                for (const char* opening : {"Items: ", "  ", "Written with missing pictures: ",
                                            "Package: ", "Left for another run: ", "Log: "}) {
                    summary = summary || line.rfind(opening, 0) == 0;
                }
                EXPECT_TRUE(summary) << line;
            }
            EXPECT_EQ(start, run.said.size());
        }
    }
    // collect: its closing lines only, or the cause when nothing came of it.
    const Outcome quiet = RunPlain(RunCollectCommand, [&] {
        std::vector<std::string> args = {
            "--mode",
            "single",
            "--address",
            "http://127.0.0.1:" + Port() + "/item.htm?id=" + server_->Catalog().Items()[5].id,
            "--out",
            Path("single/list.txt"),
            "--quiet"};
        const std::vector<std::string> endpoints = Endpoints();
        args.insert(args.end(), endpoints.begin(), endpoints.end());
        return args;
    }());
    EXPECT_EQ(quiet.code, 0) << quiet.said;
    EXPECT_EQ(CountOf(quiet.said, "\n"), 1) << quiet.said;
    EXPECT_NE(quiet.said.find("1 rows collected"), std::string::npos) << quiet.said;
}

TEST_F(ConsoleOutputTest, RefusedPaths) {
    const std::string big = Path("big.txt");
    { std::ofstream(big).put('x'); }
    fs::resize_file(big, (64u << 20) + 1);  // sparse: takes no room
    const std::string list = Path("list.txt");
    const std::string home = Path("home");
    struct Case {
        bool generate;
        std::vector<std::string> args;
        std::string said;  // the message, naming the path and the reason
    };
    const std::string noName = "请检查文件名是否正确！";
    const Case cases[] = {
        {true, {"--list", list, "--out", Path("out/")}, noName + " '" + Path("out/") + "'"},
        {true, {"--list", list, "--out", Path("out/.csv")}, noName + " '" + Path("out/.csv")},
        {true, {"--list", list, "--out", Path("out/pkg")}, noName + " '" + Path("out/pkg")},
        {true,
         {"--list", list, "--out", Path("out/p.csv"), "--options", home},
         "the options file '" + home + "': it is a folder"},
        {true,
         {"--list", list, "--out", Path("out/p.csv"), "--options", Path("none.ini")},
         "the options file '" + Path("none.ini") + "': it does not exist"},
        {true,
         {"--list", home, "--out", Path("out/p.csv")},
         "the list file '" + home + "': it is a folder"},
        {true,
         {"--list", "/dev/zero", "--out", Path("out/p.csv")},
         "the list file '/dev/zero': it is not a regular file"},
        {true,
         {"--list", big, "--out", Path("out/p.csv")},
         "the list file '" + big + "': it is larger than 64 MB (67108865 bytes)"},
        {true,
         {"--list", list, "--out", Path("list.txt/out/p.csv")},
         "at '" + Path("list.txt/out/p.csv") + "': '" + list + "' is not a folder"},
        {true, {"--list", list, "--out", Path("out/p.csv"), "-q", "-v"}, "excludes"},
        {false,
         {"--mode", "shop", "--address", "http://a/", "--out", "/dev/zero", "--append"},
         "the list file '/dev/zero': it is not a regular file"},
        {false,
         {"--mode", "shop", "--address", "http://a/", "--out", Path("list.txt/l.txt")},
         "'" + list + "' is not a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        const std::vector<std::string> endpoints = Endpoints();
        args.insert(args.end(), endpoints.begin(), endpoints.end());
        const Outcome run = RunPlain(c.generate ? RunGenerateCommand : RunCollectCommand, args);
        SCOPED_TRACE(run.said);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.said.find(c.said), std::string::npos) << c.said;
        EXPECT_EQ(CountOf(run.said, "\n"), 2);  // the message and the pointer to --help
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

}  // namespace
}  // namespace tessaloom
