// The item list and its commands: selection and deletion, list files, import and export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/temp_folder.h"
#include "listing/item_list.h"
#include "listing/list_commands.h"
#include "listing/list_file.h"
#include "listing/list_file_encoding.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Fixture that gives each test its own temporary folder; files are written and read back by name
// inside it.
class ListFolder : public ::testing::Test {
protected:
    // Stops the test if the folder has no path, because PathOf would then give a bare file name
    // relative to the working directory.
    void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    // Binary mode keeps "\r\n" and raw bytes such as NUL unchanged. The stream is a temporary, so
    // it is flushed and closed when the statement ends, before any later read.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    // Returns the file's exact bytes, line ends included, so tests can compare whole files.
    std::string ReadBytes(const std::string& name) const {
        std::string bytes;
        ReadWholeFile(PathOf(name), bytes);
        return bytes;
    }
    testsupport::TempFolder temp_;
    // Members are initialised in declaration order, so folder_ must stay below temp_. Above it,
    // folder_ would read temp_ before temp_ exists.
    std::filesystem::path folder_{temp_.Path()};
};

// The fields go in struct order (name, price, address, id). The name is converted to GBK bytes,
// and the address carries the id, e.g. Row("a", "7") gives the address ending in "?id=7".
ItemRow Row(const std::string& name, const std::string& id, const std::string& price = "9.90") {
    return ItemRow{Gbk(name), price, "http://item.test/item.htm?id=" + id, id};
}

// Rows 0 and 2 share a name. Deleting the selected row 2 must leave ids "1" and "2", which shows
// the row is found by its index and not by its name. Deleting also empties the selection, so the
// second DeleteSelected returns 0.
TEST(ItemListTest, DeleteSelectedRemovesTheSelectedRowsNotTheFirstOfTheSameName) {
    ItemList list;
    list.AppendRow(Row("同名宝贝", "1"));
    list.AppendRow(Row("别的宝贝", "2"));
    list.AppendRow(Row("同名宝贝", "3"));
    list.SelectRow(2);
    EXPECT_EQ(list.DeleteSelected(), 1u);
    ASSERT_EQ(list.RowCount(), 2u);
    EXPECT_EQ(list.GetCell(0, ItemColumn::Id), "1");
    EXPECT_EQ(list.GetCell(1, ItemColumn::Id), "2");
    EXPECT_EQ(list.DeleteSelected(), 0u);  // nothing selected, nothing removed
    EXPECT_EQ(list.RowCount(), 2u);
}

// Four rows with ids "0" to "3" and an empty price, then a fifth row with an empty id.
TEST(ItemListTest, SelectionMovesWithTheRows) {
    ItemList list;
    for (int i = 0; i < 4; ++i) list.AppendRow(Row("宝贝", std::to_string(i), ""));
    list.AppendRow(Row("宝贝", ""));
    list.SelectRow(3);
    list.SelectRow(4);
    // Removing row 0 shifts every later row up by one, so the selected indices 3 and 4 become 2
    // and 3.
    list.RemoveRow(0);
    EXPECT_EQ(list.SelectedRows(), (std::vector<std::size_t>{2, 3}));
    // Only the row without an id (now index 3) goes, and its index leaves the selection, leaving
    // {2}. That row 2 holds id "3".
    EXPECT_EQ(list.RemoveRowsWithoutId(), 1u);
    EXPECT_EQ(list.SelectedRows(), (std::vector<std::size_t>{2}));
    EXPECT_EQ(list.GetCell(2, ItemColumn::Id), "3");
    // A row index past the end (9 with four rows) reads as an empty cell rather than failing.
    EXPECT_EQ(list.GetCell(9, ItemColumn::Id), "");
}

// Every field of a row is built from the same id. A row that mixed fields from two concurrent
// appends would fail the per-field checks below. The listener must fire once per append: 5 threads
// × 200 = 1000.
TEST(ItemListTest, ConcurrentAppendsKeepWholeRowsAndTellTheListener) {
    ItemList list;
    // Atomic because the listener runs on all five appending threads.
    std::atomic<int> changes{0};
    list.SetChangeListener([&] { ++changes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([&list, t] {
            for (int i = 0; i < 200; ++i) {
                // Since i stays below 1000, ids never collide across threads, e.g. thread 2, row 5
                // gives "2005".
                const std::string id = std::to_string(t * 1000 + i);
                list.AppendRow(ItemRow{"n" + id, "p" + id, "a" + id, id});
            }
        });
    }
    // All threads must finish before the count and rows are read.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(list.RowCount(), 1000u);
    EXPECT_EQ(changes.load(), 1000);
    for (const ItemRow& row : list.Rows()) {
        EXPECT_EQ(row.name, "n" + row.id);
        EXPECT_EQ(row.price, "p" + row.id);
        EXPECT_EQ(row.address, "a" + row.id);
    }
}

// Each line is name||id||price||address ending in CRLF. This is a different order from the struct.
// Leading blanks of the name are dropped, and an empty price leaves "||||" between id and address.
TEST(ListFileTest, TextHasTheFileOrderOfFieldsAndCrLf) {
    const std::vector<ItemRow> rows = {Row("  连衣裙", "101", ""), Row("T恤", "102", "39.00")};
    EXPECT_EQ(ListFileText(rows), Gbk("连衣裙||101||||http://item.test/item.htm?id=101\r\n"
                                      "T恤||102||39.00||http://item.test/item.htm?id=102\r\n"));
}

// Only lines that split into exactly four parts become rows. Two lines are counted as skipped: the
// one that splits into too many parts and the plain text line. The empty line is not counted.
TEST(ListFileTest, ParseTakesFourPartLinesOnly) {
    const ListFileContent content = ParseListFile(
        Gbk("名称||1||9.90||http://a/1\r\n"
            "名称||含||分隔||2||1.00||http://a/2\r\n"  // a name holding "||": five parts
            "\r\n"
            "不是列表行\r\n"
            "末行||3||||http://a/3"));  // no line end, empty price
    ASSERT_EQ(content.rows.size(), 2u);
    // The row is compared in struct order, so "9.90" comes second here though it is third in the
    // file line.
    EXPECT_EQ(content.rows[0], (ItemRow{Gbk("名称"), "9.90", "http://a/1", "1"}));
    EXPECT_EQ(content.rows[1], (ItemRow{Gbk("末行"), "", "http://a/3", "3"}));
    EXPECT_EQ(content.skippedLines, 2u);
}

// Importing in the default mode replaces the ten rows already in the target list; afterwards it
// must equal the exported list exactly.
TEST_F(ListFolder, ExportThenImportGivesTheSameRows) {
    ItemList list;
    list.AppendRow(Row("连衣裙", "101", ""));
    list.AppendRow(Row("T恤 夏季", "102", "39.00"));
    ASSERT_EQ(ExportList(PathOf("list.txt"), list), ExportStatus::Exported);
    EXPECT_EQ(ExportMessage(ExportStatus::Exported), Gbk("宝贝列表已经成功导出！"));

    ItemList other;
    for (int i = 0; i < 10; ++i) other.AppendRow(Row("旧", std::to_string(i)));
    const ImportResult result = ImportList(PathOf("list.txt"), other);
    EXPECT_EQ(result.status, ImportStatus::Imported);
    EXPECT_EQ(ImportMessage(result), Gbk("已经成功导入宝贝列表！"));
    EXPECT_EQ(other.Rows(), list.Rows());
}

// An empty list gives EmptyList, and the file is not even created.
TEST_F(ListFolder, ExportOfAnEmptyListWritesNothing) {
    ItemList list;
    EXPECT_EQ(ExportList(PathOf("none.txt"), list), ExportStatus::EmptyList);
    EXPECT_FALSE(std::filesystem::exists(PathOf("none.txt")));
}

// The parent folders do not exist, so the write fails. The status must come with a non-empty
// message to show.
TEST_F(ListFolder, ExportToAnUnwritablePlaceFailsAndSaysSo) {
    ItemList list;
    list.AppendRow(Row("宝贝", "1"));
    EXPECT_EQ(ExportList(PathOf("no/such/folder/list.txt"), list), ExportStatus::WriteFailed);
    EXPECT_FALSE(ExportMessage(ExportStatus::WriteFailed).empty());
}

// Each failing import starts from one row and must leave exactly that row. Its message must differ
// from the success text.
TEST_F(ListFolder, ImportFailuresKeepTheList) {
    WriteBytes("bad.txt", Gbk("这不是列表文件\r\nnor||this\r\n"));
    // The explicit length keeps the leading NUL, which would otherwise end the string at length
    // zero.
    WriteBytes("binary.txt", std::string("\0\x01\x02||\xff\xfe", 8));
    struct Case {
        std::string name;
        ImportStatus status;
    };
    for (const Case& c :
         {Case{"missing.txt", ImportStatus::CannotOpen}, Case{"bad.txt", ImportStatus::NoValidRow},
          Case{"binary.txt", ImportStatus::NoValidRow}}) {
        SCOPED_TRACE(c.name);
        ItemList list;
        list.AppendRow(Row("原有", "7"));
        const ImportResult result = ImportList(PathOf(c.name), list);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(list.RowCount(), 1u);
        EXPECT_NE(ImportMessage(result), Gbk("已经成功导入宝贝列表！"));
    }
}

// Two lines parse (a and b); two are skipped. The skipped count is added to the success message.
TEST_F(ListFolder, ImportWithBadLinesTakesTheGoodOnesAndCountsTheRest) {
    WriteBytes("mixed.txt", Gbk("a||1||2.00||http://x/1\r\nbroken line\r\nb||2||||http://x/2\r\n"
                                "c||含||分隔||3||1||http://x/3\r\n"));
    ItemList list;
    const ImportResult result = ImportList(PathOf("mixed.txt"), list);
    EXPECT_EQ(result.status, ImportStatus::Imported);
    EXPECT_EQ(result.rowsImported, 2u);
    EXPECT_EQ(result.linesSkipped, 2u);
    EXPECT_EQ(ImportMessage(result), Gbk("已经成功导入宝贝列表！有 2 行格式不正确，已跳过。"));
    EXPECT_EQ(list.RowCount(), 2u);
}

// The old file holds one row line, a 10000-character line, and a five-part line ending in a bare
// LF. Export drops the old row, writes the list's rows, then appends the two unreadable lines
// unchanged except that their ends become CRLF. So kept is 2.
TEST_F(ListFolder, ExportReplacesTheRowsAndKeepsWhatItCannotRead) {
    const std::string unread = std::string(10000, 'x');
    const std::string fiveParts = Gbk("名称||含||分隔||2||http://a/2");
    WriteBytes("list.txt", "old||9||1.00||http://x/9\r\n" + unread + "\r\n" + fiveParts + "\n");
    ItemList list;
    list.AppendRow(Row("宝贝", "1"));
    std::size_t kept = 0;
    ASSERT_EQ(ExportList(PathOf("list.txt"), list, &kept), ExportStatus::Exported);
    EXPECT_EQ(kept, 2u);
    EXPECT_EQ(ReadBytes("list.txt"),
              ListFileText(list.Rows()) + unread + "\r\n" + fiveParts + "\r\n");
    EXPECT_EQ(ExportMessage(ExportStatus::Exported, kept),
              Gbk("宝贝列表已经成功导出！文件中原有的 2 行无法读取的内容已原样保留在列表之后。"));
    // A file of rows only is replaced whole.
    ASSERT_EQ(ExportList(PathOf("rows.txt"), list, &kept), ExportStatus::Exported);
    // rows.txt now holds only rows. Exporting over it keeps nothing (kept 0), and the file is
    // exactly the new list text, with the old row gone.
    list.AppendRow(Row("宝贝二", "2"));
    ASSERT_EQ(ExportList(PathOf("rows.txt"), list, &kept), ExportStatus::Exported);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(ReadBytes("rows.txt"), ListFileText(list.Rows()));
    // Leaves an empty list behind.
    ClearList(list);
    EXPECT_EQ(list.RowCount(), 0u);
}

// On export, "||" anywhere in a field becomes two fullwidth bars. A single "|" at a field's start
// or end also becomes one, since it would join the separator. Each CR or LF becomes a blank. A
// lone inner "|" is kept. A "|" that is only the second byte of a two-byte character is not
// replaced, but a real "|" right after one still is.
TEST_F(ListFolder, ValuesWithSeparatorsAndLineBreaksReadBackAsTheirRows) {
    const std::string bar = Gbk("｜");
    const std::string trailByteBar = "\x81\x7c";  // a character whose second byte is "|"
    struct Case {
        ItemRow row;
        ItemRow readBack;
    };
    const std::vector<Case> cases = {
        {{"a||b", "1||2", "http://x/?a=1||2", "9"},
         {"a" + bar + bar + "b", "1" + bar + bar + "2", "http://x/?a=1" + bar + bar + "2", "9"}},
        {{"ends|", "3.00", "|starts", "1|"}, {"ends" + bar, "3.00", bar + "starts", "1" + bar}},
        {{"two\r\nlines", "1.00\n", "http://x/\r", "12\n3"},
         {"two  lines", "1.00 ", "http://x/ ", "12 3"}},
        {{"one|bar kept", "", "", "4"}, {"one|bar kept", "", "", "4"}},
        {{"name" + trailByteBar + "|", "", "", "5"}, {"name" + trailByteBar + bar, "", "", "5"}},
        {{trailByteBar, "", "", "6"}, {trailByteBar, "", "", "6"}},
    };
    // Filled side by side, so expected[i] is what cases[i].row must read back as.
    std::vector<ItemRow> rows, expected;
    for (const Case& c : cases) {
        rows.push_back(c.row);
        expected.push_back(c.readBack);
    }
    ItemList list;
    list.AppendRows(rows);
    ASSERT_EQ(ExportList(PathOf("odd.txt"), list), ExportStatus::Exported);
    // Reports whether the file opened, apart from what it parsed, so an unopened file is not
    // mistaken for an empty one.
    const ListFileRead read = ReadListFile(PathOf("odd.txt"));
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.content.skippedLines, 0u);
    EXPECT_EQ(read.content.rows, expected);
    // One line never gives more than one row, whatever it holds.
    const ListFileContent oneLine = ParseListFile("a||1||2||x\rb||2||3||y\r\n");
    // A bare CR does not end a line here, so the text is one line whether it parses or is skipped.
    EXPECT_EQ(oneLine.rows.size() + oneLine.skippedLines, 1u);
}

// Of the six new rows, " 1 " duplicates "1" once trimmed, and the second "2" duplicates the first.
// The return value is that skipped count, 2. The other four rows are added, three without an id
// (empty or blank), giving 5 rows.
TEST(ItemListTest, EachItemOnce) {
    ItemList list;
    list.AppendRow(Row("宝贝", "1"));
    // Item numbers compare without their blanks; rows without one are always kept.
    EXPECT_EQ(list.AppendNewRows({Row("又一个", " 1 "), Row("新", "2"), Row("新又", "2"),
                                  Row("无号", ""), Row("无号", ""), Row("空白", "  ")}),
              2u);
    ASSERT_EQ(list.RowCount(), 5u);
    EXPECT_EQ(list.GetCell(1, ItemColumn::Id), "2");
    // A duplicate single append returns false and adds nothing.
    EXPECT_FALSE(list.AppendNewRow(Row("重复", "2")));
    EXPECT_TRUE(list.ContainsItem("2"));
    // An empty id never counts as listed, which is why rows without one are always kept.
    EXPECT_FALSE(list.ContainsItem(""));
    // A removed item may come back.
    ASSERT_TRUE(list.RemoveRow(1));
    EXPECT_FALSE(list.ContainsItem("2"));
    EXPECT_TRUE(list.AppendNewRow(Row("回来", "2")));
    // Deleting the selected row 0 (id "1") frees "1" the same way.
    list.SelectRow(0);
    list.DeleteSelected();
    EXPECT_TRUE(list.AppendNewRow(Row("回来", "1")));
    // ReplaceAll resets the known ids to those of the new rows: "1" is forgotten and "9" is known.
    list.ReplaceAll({Row("换", "9")});
    EXPECT_FALSE(list.ContainsItem("1"));
    EXPECT_FALSE(list.AppendNewRow(Row("换", "9")));
    // Clear forgets every id, so "9" can be added again.
    list.Clear();
    EXPECT_TRUE(list.AppendNewRow(Row("换", "9")));
}

// Ids 1 and 2 import once each. "a again" repeats id 1 and is skipped, so the first occurrence
// wins and row 0 is named "a". Both rows without an id are kept, giving 4 rows.
TEST_F(ListFolder, ImportKeepsEachItemOnceAndSaysHowManyWereLeftOut) {
    WriteBytes("twice.txt", Gbk("a||1||2.00||http://x/1\r\nb||2||||http://x/2\r\n"
                                "a again||1||2.00||http://x/1\r\nno id||||||http://x/\r\n"
                                "no id||||||http://x/\r\n"));
    ItemList list;
    const ImportResult result = ImportList(PathOf("twice.txt"), list);
    EXPECT_EQ(result.status, ImportStatus::Imported);
    EXPECT_EQ(result.rowsImported, 4u);
    EXPECT_EQ(result.duplicatesSkipped, 1u);
    EXPECT_EQ(ImportMessage(result), Gbk("已经成功导入宝贝列表！有 1 个重复宝贝，已跳过。"));
    ASSERT_EQ(list.RowCount(), 4u);
    EXPECT_EQ(list.GetCell(0, ItemColumn::Name), "a");
}

// Added to a list, the file's rows come after the list's own; items the list holds already
// are left out and counted apart.
TEST_F(ListFolder, ImportCanAddToTheList) {
    // "b again" has id 2, already in the list. "c" is new. "c again" repeats c within the file. So
    // 1 row is imported, 1 duplicate is skipped and 1 is already listed; the message adds both
    // counts in that order.
    WriteBytes("more.txt", Gbk("b again||2||||http://x/2\r\nc||3||||http://x/3\r\n"
                               "c again||3||||http://x/3\r\n"));
    ItemList list;
    list.AppendRow(Row("a", "1"));
    list.AppendRow(Row("b", "2"));
    const ImportResult result = ImportList(PathOf("more.txt"), list, ImportMode::Add);
    EXPECT_EQ(result.status, ImportStatus::Imported);
    EXPECT_EQ(result.rowsImported, 1u);
    EXPECT_EQ(result.duplicatesSkipped, 1u);
    EXPECT_EQ(result.alreadyListed, 1u);
    EXPECT_EQ(ImportMessage(result), Gbk("已经成功导入宝贝列表！有 1 个重复宝贝，已跳过。"
                                         "有 1 个宝贝已在列表中，已跳过。"));
    ASSERT_EQ(list.RowCount(), 3u);
    EXPECT_EQ(list.GetCell(0, ItemColumn::Name), "a");
    EXPECT_EQ(list.GetCell(1, ItemColumn::Name), "b");
    EXPECT_EQ(list.GetCell(2, ItemColumn::Name), "c");

    // A file that cannot be read adds nothing.
    EXPECT_EQ(ImportList(PathOf("missing.txt"), list, ImportMode::Add).status,
              ImportStatus::CannotOpen);
    // The failed read leaves the three rows as they were.
    EXPECT_EQ(list.RowCount(), 3u);
}

// The same text is imported as GBK, as UTF-8 and as UTF-8 behind the mark. The UTF-8 files must
// come out as the GBK rows, with the mark not taken into the first name.
TEST_F(ListFolder, Utf8AndGbkListFilesGiveTheSameRows) {
    // Titles chosen so that the UTF-8 bytes are valid GBK too: only the rows tell.
    const std::string text =
        "夏季 连衣裙||101||99.00||http://item.test/item.htm?id=101\r\n"
        "T恤 A&B联名款||102||||http://item.test/item.htm?id=102\r\n"
        "中||103||1.00||http://item.test/item.htm?id=103\r\n";
    WriteBytes("gbk.txt", Gbk(text));
    WriteBytes("utf8.txt", text);
    WriteBytes("utf8-mark.txt", "\xEF\xBB\xBF" + text);
    ItemList gbk;
    ASSERT_EQ(ImportList(PathOf("gbk.txt"), gbk).status, ImportStatus::Imported);
    ASSERT_EQ(gbk.RowCount(), 3u);
    // Names keep GBK bytes after import.
    EXPECT_EQ(gbk.GetCell(0, ItemColumn::Name), Gbk("夏季 连衣裙"));
    for (const char* name : {"utf8.txt", "utf8-mark.txt"}) {
        SCOPED_TRACE(name);
        ItemList list;
        const ImportResult result = ImportList(PathOf(name), list);
        EXPECT_EQ(result.status, ImportStatus::Imported);
        EXPECT_EQ(result.linesSkipped, 0u);
        EXPECT_EQ(list.Rows(), gbk.Rows());
    }
}

// A GBK list whose first name begins with the UTF-8 mark's bytes ("锘" and a character led by
// 0xBF) and whose other bytes happen to be valid UTF-8 reads back as the rows written.
TEST(ListFileEncodingTest, AFirstNameThatLooksLikeTheUtf8MarkReadsBackAsWritten) {
    const std::vector<ItemRow> rows{
        {"\xEF\xBB\xBF\x7C\xD0\xAC", "3.00", "http://item.test/item.htm?id=1002", "1002"},
        {"dress", "", "http://item.test/item.htm?id=1003", "1003"}};
    // Written and parsed again, these rows come back equal, with nothing skipped.
    const ListFileContent again = ParseListFile(ListFileText(rows));
    EXPECT_EQ(again.skippedLines, 0u);
    EXPECT_EQ(again.rows, rows);
    // Any other list stays GBK.
    EXPECT_EQ(ListFileText({Row("连衣裙", "101", "")}).substr(0, 6), Gbk("连衣裙"));
}

// ListTextAsGbk returns GBK text. Valid GBK stays as it is, a leading UTF-8 mark is dropped, and
// UTF-8 that is not GBK is converted.
TEST(ListFileEncodingTest, WhichReadingWins) {
    const std::string gbk = Gbk("连衣裙||1||||http://a/1\r\n");
    EXPECT_EQ(ListTextAsGbk(gbk), gbk);  // GBK that is no UTF-8
    // Plain ASCII is both encodings and passes through unchanged.
    EXPECT_EQ(ListTextAsGbk("plain||1||||http://a/1\r\n"), "plain||1||||http://a/1\r\n");
    EXPECT_EQ(ListTextAsGbk("\xEF\xBB\xBF"
                            "abc"),
              "abc");
    // Valid UTF-8, not GBK: the last byte of "中" (E4 B8 AD) stands alone as GBK.
    EXPECT_EQ(ListTextAsGbk("\xE4\xB8\xAD"), Gbk("中"));
    EXPECT_TRUE(IsValidUtf8("\xE4\xB8\xAD"));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
    // A three-byte sequence cut off after two bytes is rejected.
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));
    EXPECT_TRUE(IsValidGbk(gbk));
    // A lone 0x80 byte is rejected.
    EXPECT_FALSE(IsValidGbk("\x80"));
    // A lead byte with no trail byte after it is rejected.
    EXPECT_FALSE(IsValidGbk("\xC4"));
}

}  // namespace
}  // namespace tessaloom
