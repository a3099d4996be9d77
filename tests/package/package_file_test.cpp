// The journal of a run, the reading and merging of an existing package, and the removal of
// what a killed run left behind.
#include "package/package_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/small_file_system.h"
#include "common/temp_folder.h"
#include "package/package_writer.h"
#include "package/run_journal.h"
#include "platform/platform.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary folder, and SetUp fails the test at once if none could be
// made.
class PackageFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // A row of the layout for an item, in marked form, naming one main picture.
    static std::string Row(PackageLayout layout, const std::string& id, const std::string& title) {
        ItemRecord record;
        record.title = title;
        // The picture string names the main picture pic<id> in the same form the picture test
        // below uses, so rows of one layout differ only by item number and title.
        return BuildPackageRow(record, "pic" + id + ":1:0:|;", id, layout, "mall.example");
    }

    testsupport::TempFolder temp_;
    fs::path folder_{temp_.Path()};
};

TEST_F(PackageFileTest, JournalPathIsAHiddenFileBesideThePackage) {
    // The journal sits in the package's own folder under the package's file name with a leading
    // dot and a ".journal" suffix, and a bare file name gives a bare journal name.
    EXPECT_EQ(RunJournal::PathFor("/data/out/shop1.csv"), "/data/out/.shop1.csv.journal");
    EXPECT_EQ(RunJournal::PathFor("shop1.csv"), ".shop1.csv.journal");
}

TEST_F(PackageFileTest, JournalKeepsWholeRecordsAndDropsACutOffOne) {
    const std::string path = Path(".pkg.csv.journal");
    {
        RunJournal journal;
        ASSERT_TRUE(
            journal.Open(path, PackageLayout::Version4, RunJournal::Read(path), "pkg.csv", "L"));
        ASSERT_TRUE(journal.Append("11", Row(PackageLayout::Version4, "11", "a")).Recorded());
        // The title holds a line break, so a record cannot end at a newline and has to carry its
        // own length.
        ASSERT_TRUE(journal.Append("22", Row(PackageLayout::Version4, "22", "b\r\nc")).Recorded());
        ASSERT_TRUE(journal.Append("11", Row(PackageLayout::Version4, "11", "a2"))
                        .Recorded());  // the last row of an item wins
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    // A kill in the middle of the next record.
    ASSERT_TRUE(WriteFileAtomically(path, bytes + "ROW 2 900\n33\"|*|x"));
    JournalContent content = RunJournal::Read(path);
    ASSERT_EQ(content.kind, PackageFileKind::Ours);
    EXPECT_EQ(content.layout, PackageLayout::Version4);
    EXPECT_EQ(content.packageName, "pkg.csv");
    EXPECT_EQ(content.listDigest, "L");
    // Three appends give two rows: item 11's later row replaces its earlier one in the first
    // place, and the cut-off record of item 33 is dropped.
    ASSERT_EQ(content.rows.size(), 2u);
    EXPECT_EQ(content.rows[0].itemNumber, "11");
    EXPECT_EQ(content.rows[0].row, Row(PackageLayout::Version4, "11", "a2"));
    EXPECT_EQ(content.rows[1].row, Row(PackageLayout::Version4, "22", "b\r\nc"));
    // wholeBytes ends after the last whole record, which is exactly the file as it stood before
    // the cut-off tail was added.
    EXPECT_EQ(content.wholeBytes, bytes.size());

    // Resumed: the cut-off record is cut away before the next one goes in.
    {
        RunJournal journal;
        // Opening with the content just read resumes the journal; the tail beyond wholeBytes goes
        // before item 44 is written, so 44 becomes the third whole record.
        ASSERT_TRUE(journal.Open(path, PackageLayout::Version4, content, "pkg.csv", "L"));
        ASSERT_TRUE(journal.Append("44", Row(PackageLayout::Version4, "44", "d")).Recorded());
    }
    content = RunJournal::Read(path);
    ASSERT_EQ(content.rows.size(), 3u);
    EXPECT_EQ(content.rows[2].itemNumber, "44");

    // Not a journal, or an empty one.
    EXPECT_EQ(RunJournal::Parse("something else\n").kind, PackageFileKind::Foreign);
    ASSERT_TRUE(WriteFileAtomically(path, ""));
    // An empty journal reads as Missing, not as Foreign.
    EXPECT_EQ(RunJournal::Read(path).kind, PackageFileKind::Missing);
    EXPECT_EQ(RunJournal::Remove(path), "");
    // An empty problem text means success, and it is also what removing an absent journal returns.
    EXPECT_EQ(RunJournal::Remove(path), "");  // gone already
    EXPECT_EQ(RunJournal::Read(path).kind, PackageFileKind::Missing);
    // A journal of the first version (no package or list line) still reads.
    const JournalContent first =
        RunJournal::Parse("TESSALOOM-JOURNAL 1 LAYOUT 5\nROW 1 3\n7r\r\n\n");
    ASSERT_EQ(first.kind, PackageFileKind::Ours);
    EXPECT_EQ(first.version, 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].row, "r\r\n");
}

// A record that a full disk cuts off is cut away again: the journal keeps whole records only,
// and a record that fits afterwards goes in behind the last whole one.
TEST_F(PackageFileTest, AFailedJournalWriteLeavesNoCutOffRecord) {
    const fs::path small = folder_ / "small";
    fs::create_directories(small);
    // A 64k file system is mounted on the folder so that it can really run full; the test is
    // skipped where that is not possible.
    const testsupport::SmallFileSystem disk(small.string(), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system could be mounted";
    const std::string path = (small / ".pkg.csv.journal").string();
    RunJournal journal;
    ASSERT_TRUE(journal.Open(path, PackageLayout::Version5, {}, "pkg.csv", "L"));
    disk.Fill("filler");
    // The header's block has room for a short record, not for one of 8000 bytes.
    const JournalWrite failed = journal.Append("1", std::string(8000, 'x') + "\r\n");
    EXPECT_EQ(failed.status, JournalWriteStatus::Failed);
    EXPECT_EQ(failed.problem, Gbk("磁盘空间不足"));
    // After the failure the journal is still open, and the short record lands where the failed one
    // began.
    EXPECT_TRUE(journal.Append("2", "r\r\n").Recorded());
    journal.Close();
    const JournalContent content = RunJournal::Read(path);
    ASSERT_EQ(content.kind, PackageFileKind::Ours);
    // Only item 2 reads back, so nothing of the failed 8000-byte record stayed in the file.
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0].itemNumber, "2");
}

// A journal found beside the package is never followed through a link, never read when it is
// no regular file, and one that cannot be removed is emptied and said so.
TEST_F(PackageFileTest, JournalTrustsNoLinkAndSaysWhatItCannotRemove) {
    const std::string target = Path("elsewhere.txt");
    ASSERT_TRUE(WriteFileAtomically(target, "precious"));
    const std::string path = Path(".pkg.csv.journal");
    fs::create_symlink(target, path);
    const JournalContent linked = RunJournal::Read(path);
    EXPECT_EQ(linked.kind, PackageFileKind::Unreadable);
    EXPECT_EQ(linked.problem, Gbk("是一个符号链接"));
    RunJournal journal;
    // Open refuses the link, keeps the reason in Problem(), and further appends report NoJournal
    // instead of Failed.
    EXPECT_FALSE(journal.Open(path, PackageLayout::Version5, {}, "pkg.csv", "L"));
    EXPECT_EQ(journal.Problem(), Gbk("是一个符号链接"));
    // The run goes on without a journal: nothing is recorded, and no record fails.
    EXPECT_EQ(journal.Append("1", "r\r\n").status, JournalWriteStatus::NoJournal);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(target, bytes));
    // The link's target still holds its old bytes, so neither Read nor Open wrote through the
    // link.
    EXPECT_EQ(bytes, "precious");
    fs::remove(path);

    // A folder in the journal's place: unreadable, and it cannot be removed.
    fs::create_directories(path);
    EXPECT_EQ(RunJournal::Read(path).kind, PackageFileKind::Unreadable);
    // A folder cannot be removed, so instead of an empty text Remove returns a problem naming the
    // folder.
    EXPECT_EQ(RunJournal::Remove(path), Gbk("无法删除（该路径是一个文件夹）"));
}

TEST_F(PackageFileTest, ExistingPackagesAreRecognisedByLayout) {
    struct Case {
        std::string name;
        std::string text;
        PackageFileKind kind;
        // The layout is set whenever a header was recognised, even for a file that is then
        // rejected as Foreign.
        std::optional<PackageLayout> layout;  // none: no header
        std::string problem;
    };
    const std::string rows4 =
        PackageText(Row(PackageLayout::Version4, "1", "a") + Row(PackageLayout::Version4, "2", "b"),
                    PackageLayout::Version4);
    const std::string rows5 =
        PackageText(Row(PackageLayout::Version5, "1", "a"), PackageLayout::Version5);
    // A header with no rows is still ours; an empty file and a foreign header give no layout; a
    // file cut short or with the wrong column count keeps its layout but is Foreign.
    const std::vector<Case> cases = {
        {"four.csv", rows4, PackageFileKind::Ours, PackageLayout::Version4, ""},
        {"five.csv", rows5, PackageFileKind::Ours, PackageLayout::Version5, ""},
        {"header.csv", PackageHeader(PackageLayout::Version5), PackageFileKind::Ours,
         PackageLayout::Version5, ""},
        {"empty.csv", "", PackageFileKind::Foreign, std::nullopt, "it is empty"},
        {"other.csv", "name,price\r\n", PackageFileKind::Foreign, std::nullopt,
         "neither the 4.X nor"},
        {"cut.csv", rows4.substr(0, rows4.size() - 30), PackageFileKind::Foreign,
         PackageLayout::Version4, "cut off"},
        {"columns.csv", PackageHeader(PackageLayout::Version5) + "a,b,c\r\n",
         PackageFileKind::Foreign, PackageLayout::Version5, "has 3 columns, not 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileAtomically(Path(c.name), c.text));
        const ExistingPackage existing = ReadExistingPackage(Path(c.name));
        EXPECT_EQ(existing.kind, c.kind);
        EXPECT_EQ(existing.layout, c.layout);
        // Problems are matched as substrings, and an empty expected problem matches any text
        // because find("") returns 0.
        EXPECT_NE(existing.problem.find(c.problem), std::string::npos) << existing.problem;
    }
    EXPECT_EQ(ReadExistingPackage(Path("missing.csv")).kind, PackageFileKind::Missing);

    const ExistingPackage four = ReadExistingPackage(Path("four.csv"));
    ASSERT_EQ(four.rows.size(), 2u);
    EXPECT_EQ(four.rows[1].itemNumber, "2");
    std::string reason;
    // Appending is allowed only to a package of the same layout; otherwise reason gets a full
    // sentence naming the file.
    EXPECT_TRUE(CanAppendTo(four, PackageLayout::Version4, "four.csv", reason));
    EXPECT_FALSE(CanAppendTo(four, PackageLayout::Version5, "four.csv", reason));
    EXPECT_EQ(reason,
              "'four.csv' is a 4.X data package and this run makes 5.X rows; nothing was "
              "appended to it");
}

TEST_F(PackageFileTest, MergeReplacesInPlaceAndAddsTheRest) {
    const std::vector<PackageRecord> existing = {{"r1\r\n", "1"}, {"r2\r\n", "2"}, {"r3\r\n", "3"}};
    std::vector<PackageRecord> replaced;
    // Existing items 1, 2 and 3 meet new items 4, 2, 5 and 4: n2 replaces r2 in its own place, new
    // items go after the old ones in the order they first appear, and m4 then replaces n4, so r2
    // and n4 are the replaced rows.
    const std::vector<PackageRecord> merged = MergePackageRows(
        existing, {{"n4\r\n", "4"}, {"n2\r\n", "2"}, {"n5\r\n", "5"}, {"m4\r\n", "4"}}, &replaced);
    std::vector<std::string> texts;
    for (const PackageRecord& row : merged) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"r1\r\n", "n2\r\n", "r3\r\n", "m4\r\n", "n5\r\n"}));
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].text, "r2\r\n");
    EXPECT_EQ(replaced[1].text, "n4\r\n");

    // A package holding an item number twice: every old row of it goes, the new row takes the
    // first one's place.
    replaced.clear();
    const std::vector<PackageRecord> twice =
        MergePackageRows({{"r1\r\n", "1"}, {"r2a\r\n", "2"}, {"r3\r\n", "3"}, {"r2b\r\n", "2"}},
                         {{"n2\r\n", "2"}}, &replaced);
    texts.clear();
    for (const PackageRecord& row : twice) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"r1\r\n", "n2\r\n", "r3\r\n"}));
    EXPECT_EQ(replaced.size(), 2u);
}

TEST_F(PackageFileTest, PicturesOfReplacedRowsThatNoRowNamesAreRemoved) {
    const std::string folder = Path("pkg");
    fs::create_directories(folder + "/desc");
    for (const char* name : {"picA.tbi", "picB.tbi", "desc/d1.jpg", "desc/d2.jpg"}) {
        ASSERT_TRUE(WriteFileAtomically(folder + "/" + name, "x"));
    }
    ItemRecord record;
    record.title = "t";
    // Each row is written as package text, its header cut off and split back, so the record has
    // the form of a row read from a file.
    auto row = [&](const std::string& id, const std::string& pictures, const std::string& desc) {
        record.desc = desc;
        std::vector<PackageRecord> rows;
        std::string problem;
        const std::string text = PackageText(
            BuildPackageRow(record, pictures, id, PackageLayout::Version5, "mall.example"),
            PackageLayout::Version5);
        EXPECT_TRUE(SplitPackageRows(text.substr(PackageHeader(PackageLayout::Version5).size()),
                                     PackageLayout::Version5, rows, problem));
        return rows.at(0);
    };
    const std::string d1 = "<img src=\"\"file://" + folder + "/desc/d1.jpg\"\">";
    const std::string d2 = "<img src=\"\"file://" + folder + "/desc/d2.jpg\"\">";
    const PackageRecord old = row("7", "picA:1:0:|;picB:1:1:|;", d1 + d2);
    // A row's picture files are its main pictures as <name>.tbi in the package folder, followed by
    // its description files, in the order they are named.
    EXPECT_EQ(PictureFilesOfRow(old, PackageLayout::Version5, folder),
              (std::vector<std::string>{folder + "/picA.tbi", folder + "/picB.tbi",
                                        folder + "/desc/d1.jpg", folder + "/desc/d2.jpg"}));
    // The new row of item 7 names picB again, another row names d2.
    const PackageRecord fresh = row("7", "picB:1:0:|;", "");
    const PackageRecord other = row("8", "", d2);
    // Only picA and d1 are named by no remaining row, so the count is 2: picB is still named by
    // the new row of item 7 and d2 by item 8's row.
    EXPECT_EQ(RemoveUnnamedPictures({old}, {fresh, other}, PackageLayout::Version5, folder), 2);
    EXPECT_FALSE(fs::exists(folder + "/picA.tbi"));
    EXPECT_TRUE(fs::exists(folder + "/picB.tbi"));
    EXPECT_FALSE(fs::exists(folder + "/desc/d1.jpg"));
    EXPECT_TRUE(fs::exists(folder + "/desc/d2.jpg"));
}

TEST_F(PackageFileTest, LeftoverTemporaryFilesOfDeadRunsAreRemoved) {
    fs::create_directories(folder_ / "pkg" / "desc");
    // This process's own id marks a temporary file of a run under way, which must be kept.
    const std::string mine = std::to_string(platform::CurrentProcessId());
    const std::vector<std::string> gone = {"pkg.csv.tmp-999999999-0", "pkg/a.tbi.part-999999998-12",
                                           "pkg/desc/b.jpg.part-999999997-3"};
    const std::vector<std::string> kept = {"pkg.csv",
                                           "pkg.csv.tmp-" + mine + "-0",  // a run under way
                                           "notes.tmp-x-1",
                                           "pkg.tmp-999999999",
                                           ".tmp-999999999-1",
                                           "pkg/a.tbi",
                                           "pkg/c.part-1a-2"};
    for (const auto& name : gone) ASSERT_TRUE(WriteFileAtomically(Path(name), "x"));
    for (const auto& name : kept) ASSERT_TRUE(WriteFileAtomically(Path(name), "x"));
    // The top folder without recursion removes only the package's .tmp file; the recursive pass
    // over pkg removes the two .part files in pkg and pkg/desc. Each kept name breaks the pattern:
    // this process's id, an id that is not a number, a missing counter or an empty base name.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder_.string(), false), 1);
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(Path("pkg"), true), 2);
    for (const auto& name : gone) EXPECT_FALSE(fs::exists(Path(name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(Path(name))) << name;
}

}  // namespace
}  // namespace tessaloom
