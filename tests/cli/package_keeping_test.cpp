// tessaloom-cli generate never loses work: an existing package is only added to or replaced
// when asked, a killed run is resumed from its journal without fetching its items again, and
// every way of stopping leaves the package and the list of what is left in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "app/clock.h"
#include "app/options.h"
#include "cli_support.h"
#include "commands.h"
#include "common/child_program.h"
#include "common/sandbox_fixture.h"
#include "common/temp_folder.h"
#include "common/text_count.h"
#include "listing/list_file.h"
#include "package/generation_job.h"
#include "package/package_file.h"
#include "package/package_lock.h"
#include "package/package_writer.h"
#include "package/run_journal.h"
#include "package/run_start.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

using testsupport::CountOf;

namespace fs = std::filesystem;

using testsupport::ReadFile;

std::vector<std::string> Sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<std::string> PackageIds(const std::string& path) {
    std::vector<std::string> ids;
    for (const PackageRecord& row : ReadExistingPackage(path).rows) ids.push_back(row.itemNumber);
    return ids;
}

class PackageKeepingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Slow enough that a signal or a kill lands in the middle of a run.
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.seed = 11;
        options.itemCount = 80;
        options.latencyMs = 25;
        server_ = testsupport::StartSandbox(options);
        ASSERT_TRUE(server_);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_FALSE(temp_.Path().empty());
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "out");
        out_ = Path("out/pkg.csv");
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // Items [from, to) of the catalogue as a list file; returns their item numbers.
    std::vector<std::string> WriteList(const std::string& name, int from, int to) const {
        std::vector<ItemRow> rows;
        std::vector<std::string> ids;
        for (int i = from; i < to; ++i) {
            const auto& item = server_->Catalog().Items().at(static_cast<std::size_t>(i));
            rows.push_back({item.title, item.price, "", item.id});
            ids.push_back(item.id);
        }
        EXPECT_TRUE(WriteListFile(Path(name), rows));
        return ids;
    }

    std::string Options(int layout) const {
        SettingsPage page;
        page.selectedLayout = layout == 4 ? PackageLayout::Version4 : PackageLayout::Version5;
        page.failurePolicyIndex = 1;
        const std::string path = Path("options" + std::to_string(layout) + ".ini");
        ProgramOptions program;
        EXPECT_EQ(SaveOptions(path, page, program), SaveOptionsResult::Saved);
        return path;
    }

    std::vector<std::string> Args(const std::string& list, int layout,
                                  std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {
            "--home",         Path("home"),        "--config-base", server_->BaseAddress(),
            "--gateway-host", server_->HostPort(), "--proxy-host",  server_->HostPort(),
            "--mall-host",    "mall.example",      "--timeout",     "10",
            "--list",         Path(list),          "--out",         out_,
            "--options",      Options(layout),     "--log",         Path("log.txt"),
            "--remaining",    Path("left.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::map<std::string, int> Fetches(const std::vector<std::string>& ids) const {
        std::map<std::string, int> counts;
        for (const std::string& id : ids) counts[id] = server_->ItemFetchCount(id);
        return counts;
    }

    // Waits (boundedly) until the log names at least `rows` finished rows.
    bool WaitForFinishedRows(int rows) const {
        const std::string done = Gbk(" 个宝贝 下载完成！\r\n");
        for (int i = 0; i < 6000; ++i) {
            if (CountOf(ReadFile(Path("log.txt")), done) >= rows) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::unique_ptr<sandbox::SandboxServer> server_;
    testsupport::TempFolder temp_;
    fs::path folder_{temp_.Path()};
    std::string out_;
};

std::unique_ptr<sandbox::SandboxServer> PackageKeepingTest::server_;

TEST_F(PackageKeepingTest, AnExistingPackageIsOnlyAddedToOrReplacedWhenAsked) {
    const std::vector<std::string> first = WriteList("first.txt", 0, 4);
    ASSERT_EQ(RunGenerateCommand(Args("first.txt", 5)), 0);
    const std::vector<std::string> firstOrder = PackageIds(out_);
    ASSERT_EQ(Sorted(firstOrder), Sorted(first));
    const std::string before = ReadFile(out_);

    // Items 3 to 5: item 3 is in both runs.
    const std::vector<std::string> second = WriteList("second.txt", 3, 6);
    struct Refusal {
        std::vector<std::string> extra;
        int layout;
        std::string said;
    };
    const std::vector<Refusal> refusals = {
        {{}, 5, "exists already: --append adds to it, --overwrite replaces it"},
        {{"--append"}, 4, "is a 5.X data package and this run makes 4.X rows"},
        {{"--append", "--overwrite"}, 5, "exclude each other"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.said);
        const std::uint64_t requests = server_->RequestCount();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunGenerateCommand(Args("second.txt", refusal.layout, refusal.extra)), 2);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(refusal.said), std::string::npos) << err;
        EXPECT_EQ(server_->RequestCount(), requests);  // nothing fetched
        EXPECT_EQ(ReadFile(out_), before);
        EXPECT_FALSE(fs::exists(RunJournal::PathFor(out_)));
    }

    // The pictures of item 3's first row are named by no row once it is replaced: another
    // moment gives its new pictures other names.
    const PackageRecord oldRow = ReadExistingPackage(out_).rows.at(static_cast<std::size_t>(
        std::find(firstOrder.begin(), firstOrder.end(), second[0]) - firstOrder.begin()));
    const std::string folder = fs::absolute(folder_ / "out" / "pkg").lexically_normal().string();
    const std::vector<std::string> oldPictures =
        PictureFilesOfRow(oldRow, PackageLayout::Version5, folder);
    ASSERT_FALSE(oldPictures.empty());
    for (const std::string& file : oldPictures) EXPECT_TRUE(fs::exists(file)) << file;
    FixedClock later{LocalTime{2026, 3, 2, 10, 0, 0, 0}};
    SetClockForTesting(&later);

    ASSERT_EQ(RunGenerateCommand(Args("second.txt", 5, {"--append"})), 0);
    const std::vector<std::string> appended = PackageIds(out_);
    ASSERT_EQ(appended.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(appended.begin(), appended.begin() + 4), firstOrder);
    EXPECT_EQ(Sorted({appended[4], appended[5]}), Sorted({second[1], second[2]}));
    // The old rows are there byte for byte, item 3's row is the new one.
    const ExistingPackage merged = ReadExistingPackage(out_);
    for (const PackageRecord& row : merged.rows) {
        if (row.itemNumber == second[0]) {
            EXPECT_NE(row.text, oldRow.text);
            for (const std::string& file :
                 PictureFilesOfRow(row, PackageLayout::Version5, folder)) {
                EXPECT_TRUE(fs::exists(file)) << file;
            }
        } else if (std::count(first.begin(), first.end(), row.itemNumber) != 0) {
            EXPECT_NE(before.find(row.text), std::string::npos);
        }
    }
    for (const std::string& file : oldPictures) EXPECT_FALSE(fs::exists(file)) << file;
    // Every picture the package names is there.
    for (const PackageRecord& row : merged.rows) {
        for (const std::string& file : PictureFilesOfRow(row, PackageLayout::Version5, folder)) {
            EXPECT_TRUE(fs::exists(file)) << file;
        }
    }

    // --overwrite: the second run's rows only.
    ASSERT_EQ(RunGenerateCommand(Args("second.txt", 5, {"--overwrite"})), 0);
    EXPECT_EQ(Sorted(PackageIds(out_)), Sorted(second));

    // A file that is no package of ours is not appended to.
    ASSERT_TRUE(WriteFileAtomically(out_, "name,price\r\nshoe,1\r\n"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunGenerateCommand(Args("second.txt", 5, {"--append"})), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a data package of this program"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(out_), "name,price\r\nshoe,1\r\n");
}

TEST_F(PackageKeepingTest, SigtermAndSighupWriteThePackageAndTheRemainingList) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::vector<std::string> ids = WriteList("list.txt", 0, 40);
        fs::remove(out_);
        fs::remove(Path("log.txt"));
        auto run =
            std::async(std::launch::async, [&] { return RunGenerateCommand(Args("list.txt", 5)); });
        ASSERT_TRUE(WaitForFinishedRows(1));
        std::raise(signal);
        ASSERT_EQ(run.get(), 3);  // written, with rows never reached
        const std::vector<std::string> written = PackageIds(out_);
        const ListFileRead left = ReadListFile(Path("left.txt"));
        ASSERT_TRUE(left.opened);
        EXPECT_GT(written.size(), 0u);
        EXPECT_LT(written.size(), 40u);
        std::vector<std::string> all = written;
        for (const ItemRow& row : left.content.rows) all.push_back(row.id);
        EXPECT_EQ(Sorted(all), Sorted(ids));
        EXPECT_FALSE(fs::exists(RunJournal::PathFor(out_)));
        fs::remove_all(folder_ / "out" / "pkg");
    }
}

TEST_F(PackageKeepingTest, TwoQuickInterruptsLeaveTheExistingPackageAlone) {
    const std::vector<std::string> firstIds = WriteList("first.txt", 0, 2);
    ASSERT_EQ(RunGenerateCommand(Args("first.txt", 5)), 0);
    const std::string before = ReadFile(out_);

    const std::vector<std::string> ids = WriteList("list.txt", 10, 50);
    fs::remove(Path("log.txt"));
    auto run = std::async(std::launch::async,
                          [&] { return RunGenerateCommand(Args("list.txt", 5, {"--append"})); });
    ASSERT_TRUE(WaitForFinishedRows(2));
    std::raise(SIGINT);
    std::raise(SIGINT);
    EXPECT_EQ(run.get(), 1);  // no package written
    EXPECT_EQ(ReadFile(out_), before);
    // The journal keeps what was done, and the list of what is left holds every row.
    const JournalContent journal = RunJournal::Read(RunJournal::PathFor(out_));
    ASSERT_EQ(journal.kind, PackageFileKind::Ours);
    EXPECT_GE(journal.rows.size(), 2u);
    const ListFileRead left = ReadListFile(Path("left.txt"));
    EXPECT_EQ(left.content.rows.size(), 40u);

    // The next run on the package takes the journal's rows over.
    const auto fetched = Fetches(ids);
    ASSERT_EQ(RunGenerateCommand(Args("list.txt", 5, {"--append"})), 0);
    EXPECT_NE(ReadFile(Path("log.txt")).find(GenerationJob::TakenOverLine(journal.rows.size())),
              std::string::npos);
    for (const JournalRow& row : journal.rows) {
        EXPECT_EQ(server_->ItemFetchCount(row.itemNumber), fetched.at(row.itemNumber))
            << row.itemNumber;
    }
    std::vector<std::string> expected = ids;
    expected.insert(expected.end(), firstIds.begin(), firstIds.end());
    EXPECT_EQ(Sorted(PackageIds(out_)), Sorted(expected));
    EXPECT_FALSE(fs::exists(RunJournal::PathFor(out_)));
}

// A second signal at the pace a person presses Ctrl-C twice (or a service manager repeats
// its SIGTERM) stops without a package: an existing one stays byte for byte, and the journal
// keeps the work.
TEST_F(PackageKeepingTest, ASecondSignalAtHumanPaceLeavesThePackageAlone) {
    WriteList("first.txt", 0, 2);
    ASSERT_EQ(RunGenerateCommand(Args("first.txt", 5)), 0);
    const std::string before = ReadFile(out_);
    struct Case {
        int signal;
        std::chrono::milliseconds gap;
    };
    for (const Case& c : {Case{SIGINT, std::chrono::milliseconds(300)},
                          Case{SIGTERM, std::chrono::milliseconds(1000)}}) {
        SCOPED_TRACE(c.gap.count());
        WriteList("list.txt", 10, 50);
        fs::remove(Path("log.txt"));
        fs::remove(RunJournal::PathFor(out_));
        auto run = std::async(std::launch::async, [&] {
            return RunGenerateCommand(Args("list.txt", 5, {"--overwrite"}));
        });
        ASSERT_TRUE(WaitForFinishedRows(2));
        std::raise(c.signal);
        std::this_thread::sleep_for(c.gap);
        std::raise(c.signal);
        EXPECT_EQ(run.get(), 1);  // no package written
        EXPECT_EQ(ReadFile(out_), before);
        EXPECT_GE(RunJournal::Read(RunJournal::PathFor(out_)).rows.size(), 2u);
        EXPECT_EQ(ReadListFile(Path("left.txt")).content.rows.size(), 40u);
    }
}

// A run that makes no row (every item fails) replaces no package: exit 1, said as such.
TEST_F(PackageKeepingTest, ARunWithoutARowReplacesNoPackage) {
    WriteList("first.txt", 0, 2);
    ASSERT_EQ(RunGenerateCommand(Args("first.txt", 5)), 0);
    const std::string before = ReadFile(out_);
    ASSERT_TRUE(WriteListFile(Path("gone.txt"),
                              {{"gone", "", "", "999999001"}, {"gone too", "", "", "999999002"}}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunGenerateCommand(Args("gone.txt", 5, {"--overwrite"})), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(out_), before);
    EXPECT_NE(err.find("Items: 2, done: 0, failed: 2, no package written"), std::string::npos)
        << err;
    EXPECT_NE(err.find(cli::TerminalText(GenerationJob::NothingWrittenMessage())),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("written: 0"), std::string::npos) << err;
}

// One run per package: while another holds it, a run is refused before any request.
TEST_F(PackageKeepingTest, ASecondRunOnThePackageIsRefused) {
    WriteList("list.txt", 0, 3);
    PackageLock other;
    std::string problem;
    ASSERT_EQ(other.Acquire(out_, problem), PackageLock::Result::Locked);
    const std::uint64_t requests = server_->RequestCount();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunGenerateCommand(Args("list.txt", 5)), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(cli::TerminalText(PackageBusyMessage(out_))), std::string::npos) << err;
    EXPECT_EQ(server_->RequestCount(), requests);
    EXPECT_FALSE(fs::exists(out_));
    other.Release();
    EXPECT_EQ(RunGenerateCommand(Args("list.txt", 5)), 0);
}

// A signal once the package is written changes nothing but what the exit code says: the
// summary is printed and the code is 3 (rows were not reached). The program itself, since a
// further signal may leave without waiting for requests under way.
TEST_F(PackageKeepingTest, ASignalAfterTheWriteStillGivesTheSummary) {
    const std::string program = TESSALOOM_BINARY_DIR "/src/cli/tessaloom-cli";
    WriteList("list.txt", 20, 70);
    std::vector<std::string> args = {program, "generate"};
    for (const std::string& arg : Args("list.txt", 5)) args.push_back(arg);
    testsupport::ChildProgram child(args, Path("err.txt"));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForFinishedRows(2));
    child.Signal(SIGINT);
    const std::string written = Gbk(" 文件写成功！");
    for (int i = 0; i < 2000 && ReadFile(Path("log.txt")).find(written) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(ReadFile(Path("log.txt")).find(written), std::string::npos);
    child.Signal(SIGINT);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 3);
    const std::string err = ReadFile(Path("err.txt"));
    EXPECT_NE(err.find("Items: 50, written: "), std::string::npos) << err;
    EXPECT_NE(err.find("Package: " + out_), std::string::npos) << err;
    EXPECT_FALSE(ReadExistingPackage(out_).rows.empty());
}

// The program itself, killed with SIGKILL in the middle of a run, then started again with
// the same command.
TEST_F(PackageKeepingTest, AKilledRunIsResumedWithoutFetchingItsItemsAgain) {
    const std::string program = TESSALOOM_BINARY_DIR "/src/cli/tessaloom-cli";
    ASSERT_TRUE(fs::exists(program)) << program;
    const std::vector<std::string> ids = WriteList("list.txt", 20, 60);
    std::vector<std::string> args = {program, "generate"};
    for (const std::string& arg : Args("list.txt", 5)) args.push_back(arg);
    const auto initial = Fetches(ids);  // earlier tests share the sandbox
    testsupport::ChildProgram child(args, "");
    ASSERT_TRUE(child.Started());
    const bool started = WaitForFinishedRows(6);
    child.Signal(SIGKILL);
    ASSERT_EQ(child.Wait(), -SIGKILL);
    ASSERT_TRUE(started);
    EXPECT_FALSE(fs::exists(out_));

    const JournalContent journal = RunJournal::Read(RunJournal::PathFor(out_));
    ASSERT_EQ(journal.kind, PackageFileKind::Ours);
    ASSERT_GE(journal.rows.size(), 6u);
    ASSERT_LT(journal.rows.size(), ids.size());
    // Requests of the killed run still being answered are counted before the second run.
    for (int i = 0; i < 2000 && server_->ConcurrentRequests().current > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server_->ConcurrentRequests().current, 0);
    const auto fetched = Fetches(ids);
    for (const auto& [id, count] : fetched) EXPECT_LE(count - initial.at(id), 1) << id;
    // A partial picture or package file as a kill leaves them.
    ASSERT_TRUE(WriteFileAtomically(Path("out/pkg/x.tbi.part-999999999-0"), "half"));
    ASSERT_TRUE(WriteFileAtomically(Path("out/pkg.csv.tmp-999999999-3"), "half"));

    ASSERT_EQ(RunGenerateCommand(Args("list.txt", 5)), 0);
    EXPECT_NE(ReadFile(Path("log.txt")).find(GenerationJob::TakenOverLine(journal.rows.size())),
              std::string::npos);
    // Every item once; none of the journal's fetched again, none fetched twice in one run.
    EXPECT_EQ(Sorted(PackageIds(out_)), Sorted(ids));
    std::set<std::string> journaled;
    for (const JournalRow& row : journal.rows) journaled.insert(row.itemNumber);
    for (const std::string& id : ids) {
        const int again = server_->ItemFetchCount(id) - fetched.at(id);
        EXPECT_EQ(again, journaled.count(id) ? 0 : 1) << id;
    }
    EXPECT_FALSE(fs::exists(RunJournal::PathFor(out_)));
    EXPECT_FALSE(fs::exists(Path("out/pkg/x.tbi.part-999999999-0")));
    EXPECT_FALSE(fs::exists(Path("out/pkg.csv.tmp-999999999-3")));
    // Every picture the package names is there.
    const std::string folder = fs::absolute(folder_ / "out" / "pkg").lexically_normal().string();
    for (const PackageRecord& row : ReadExistingPackage(out_).rows) {
        for (const std::string& file : PictureFilesOfRow(row, PackageLayout::Version5, folder)) {
            EXPECT_TRUE(fs::exists(file)) << file;
        }
    }
}

}  // namespace
}  // namespace tessaloom
