// Whether a run may start on a package: every status of CheckRunStart, in its order, with the
// words the user is shown.
#include "package/run_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/temp_folder.h"
#include "package/package_lock.h"
#include "package/package_writer.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// Each case puts files or a lock beside the package, calls CheckRunStart and checks the status,
// the reason and the append problem. Where two cases share a setup, their statuses show which
// check comes first.
TEST(RunStart, EveryCheckSaysWhyTheRunCannotStart) {
    const testsupport::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string savePath = temp.File("pkg.csv");
    // The journal's path comes from the package path, so each case removes it together with the
    // package.
    const std::string journalPath = RunJournal::PathFor(savePath);
    // Builds the text of a one-row package in the given layout, so the append cases can find a
    // package of either layout at the save path.
    auto package = [](PackageLayout layout) {
        ItemRecord record;
        record.title = "t";
        return PackageText(BuildPackageRow(record, "", "1", layout, "mall.example"), layout);
    };
    // Writes a journal with one recorded row for item "7". The layout and package name it is given
    // make it match this package or not.
    auto journal = [&journalPath](PackageLayout layout, const std::string& packageName) {
        RunJournal file;
        ASSERT_TRUE(file.Open(journalPath, layout, {}, packageName, "L"));
        ASSERT_TRUE(file.Append("7", "r\r\n").Recorded());
    };
    // Emplacing this takes the package's lock as another run would; resetting it lets the lock go
    // before the next case.
    std::optional<PackageLock> other;  // another run's lock on the package

    struct Case {
        const char* name;
        std::function<void()> arrange;  // what lies beside the package
        RunStartRequest request;
        StartResult status;
        std::string reason;         // GBK
        std::string appendProblem;  // part of it
    };
    // The base request: three rows, overwrite, layout 5, no run going. Each case changes one field
    // of it through with.
    const RunStartRequest five{3, savePath, PackageMode::Overwrite, PackageLayout::Version5, false};
    // Changes a copy, so every case starts from the same base request.
    auto with = [&five](auto change) {
        RunStartRequest request = five;
        change(request);
        return request;
    };
    const auto append = [](RunStartRequest& r) { r.mode = PackageMode::Append; };
    const std::vector<Case> cases = {
        {"a run goes on",
         {},
         with([](RunStartRequest& r) { r.running = true; }),
         StartResult::AlreadyRunning,
         "",
         ""},
        {"no row",
         {},
         with([](RunStartRequest& r) { r.rows = 0; }),
         StartResult::EmptyList,
         "",
         ""},
        {"no save path (before the row count)",
         {},
         with([](RunStartRequest& r) {
             // The 1001 rows alone would give TooManyRows; because the empty path still wins, the
             // save path is checked before the row count.
             r.savePath.clear();
             r.rows = 1001;
         }),
         StartResult::EmptySavePath,
         EmptySavePathMessage(),
         ""},
        {"more rows than a run takes",
         {},
         with([](RunStartRequest& r) { r.rows = 1001; }),
         StartResult::TooManyRows,
         TooManyRowsMessage(),
         ""},
        {"nothing there", {}, five, StartResult::Ready, "", ""},
        {"appending to nothing", {}, with(append), StartResult::Ready, "", ""},
        {"appending to a package of the layout",
         [&] { ASSERT_TRUE(WriteFileAtomically(savePath, package(PackageLayout::Version5))); },
         with(append), StartResult::Ready, "", ""},
        {"appending to a package of the other layout",
         [&] { ASSERT_TRUE(WriteFileAtomically(savePath, package(PackageLayout::Version4))); },
         with(append), StartResult::CannotAppend,
         Gbk("无法追加：数据包 ") + savePath +
             Gbk(" 是4.X格式，当前设置生成5.X格式的数据。文件未改动。"),
         "is a 4.X data package and this run makes 5.X rows"},
        {"appending to a file of another program",
         [&] { ASSERT_TRUE(WriteFileAtomically(savePath, "name,price\r\nshoe,1\r\n")); },
         with(append), StartResult::CannotAppend, "", "is not a data package of this program"},
        {"overwriting a file of another program",
         [&] { ASSERT_TRUE(WriteFileAtomically(savePath, "name,price\r\nshoe,1\r\n")); }, five,
         StartResult::Ready, "", ""},
        {"a journal of the other layout", [&] { journal(PackageLayout::Version4, "pkg.csv"); },
         five, StartResult::JournalMismatch, "", ""},
        {"a journal of another package", [&] { journal(PackageLayout::Version5, "other.csv"); },
         five, StartResult::JournalMismatch, "", ""},
        {"a journal that is no journal",
         [&] { ASSERT_TRUE(WriteFileAtomically(journalPath, "notes\n")); }, five,
         StartResult::JournalMismatch, "", ""},
        {"the package's journal", [&] { journal(PackageLayout::Version5, "pkg.csv"); }, five,
         StartResult::Ready, "", ""},
        {"another run holds the package",
         [&] {
             std::string problem;
             ASSERT_EQ(other.emplace().Acquire(savePath, problem), PackageLock::Result::Locked);
         },
         five, StartResult::PackageBusy, PackageBusyMessage(savePath), ""},
        {"a journal that is not this package's, while another run holds it (the journal first)",
         [&] {
             // A mismatched journal and a held lock together give JournalMismatch, so the journal
             // is checked before the lock.
             journal(PackageLayout::Version4, "pkg.csv");
             std::string problem;
             ASSERT_EQ(other.emplace().Acquire(savePath, problem), PackageLock::Result::Locked);
         },
         five, StartResult::JournalMismatch, "", ""},
    };
    // The cases share one folder, so each starts by letting go of the lock and removing both files
    // before its own setup runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other.reset();
        fs::remove(savePath);
        fs::remove(journalPath);
        if (c.arrange) c.arrange();
        const RunStartCheck check = CheckRunStart(c.request);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.Ready(), c.status == StartResult::Ready);
        // Only these three statuses come with no reason; every other status must give the user
        // words.
        const bool silent = c.status == StartResult::Ready ||
                            c.status == StartResult::AlreadyRunning ||
                            c.status == StartResult::EmptyList;
        EXPECT_EQ(check.reason.empty(), silent) << check.reason;
        if (!c.reason.empty()) {
            EXPECT_EQ(check.reason, c.reason);
        }
        // A journal refusal must be exactly the words JournalRefusal builds from the journal as it
        // was read, whatever made it mismatch.
        if (c.status == StartResult::JournalMismatch) {
            EXPECT_EQ(check.reason, JournalRefusal(savePath, RunJournal::Read(journalPath),
                                                   PackageLayout::Version5))
                << check.reason;
        }
        // An empty expected part is found at position 0 in any text, so this line only tests the
        // cases that name a part; the next line checks emptiness for all.
        EXPECT_NE(check.appendProblem.find(c.appendProblem), std::string::npos)
            << check.appendProblem;
        EXPECT_EQ(check.appendProblem.empty(), c.status != StartResult::CannotAppend);
        // The check looks at the lock and never keeps it.
        EXPECT_EQ(fs::exists(PackageLock::PathFor(savePath)), other.has_value());
    }
    // A journal the run may take over comes with the check.
    other.reset();
    // Without a package, a journal of this package and layout lets the run start, and the check
    // hands over what it read: one row, for item 7.
    fs::remove(savePath);
    journal(PackageLayout::Version5, "pkg.csv");
    const RunStartCheck ready = CheckRunStart(five);
    ASSERT_TRUE(ready.Ready());
    EXPECT_EQ(ready.journal.kind, PackageFileKind::Ours);
    ASSERT_EQ(ready.journal.rows.size(), 1u);
    EXPECT_EQ(ready.journal.rows[0].itemNumber, "7");
}

}  // namespace
}  // namespace tessaloom
