// The list file: any bytes import without harm; the list holds exactly the rows the parse found,
// each item once (or stays as it was); the rows written back as a list file read back as the
// writer wrote them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "listing/item_list.h"
#include "listing/list_commands.h"
#include "listing/list_file.h"
#include "support/gbk_text.h"

namespace {

using namespace tessaloom;

// Each value reads back as the writer wrote it (ListFileValue: CR and LF become blanks, a "|"
// that could join the separator becomes "｜"), and the writer trims blanks off the front of
// the file, which can only shorten the first name.
bool SameRowsAfterWriting(std::vector<ItemRow> rows, const std::vector<ItemRow>& reread) {
    for (ItemRow& row : rows) {
        for (std::string* value : {&row.name, &row.id, &row.price, &row.address}) {
            *value = ListFileValue(*value);
        }
    }
    if (!rows.empty()) {
        const std::string marked = TrimBlanks(rows[0].name + "x");
        rows[0].name = marked.substr(0, marked.size() - 1);
    }
    return rows == reread;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ListFileContent parsed = ParseListFile(bytes);

    const std::string path = fuzz::ScratchFolder() + "/list.txt";
    if (!fuzz::WriteBytes(path, bytes)) return 0;
    const ListFileRead read = ReadListFile(path);
    FUZZ_CHECK(read.opened);
    FUZZ_CHECK(read.content.rows == parsed.rows);
    FUZZ_CHECK(read.content.skippedLines == parsed.skippedLines);

    ItemList list;
    const ItemRow kept{"kept", "1", "http://x/item.htm?id=1", "1"};
    list.AppendRow(kept);
    const ImportResult result = ImportList(path, list);
    ImportMessage(result);
    if (parsed.rows.empty()) {
        FUZZ_CHECK(result.status == ImportStatus::NoValidRow);
        FUZZ_CHECK(list.Rows() == std::vector<ItemRow>{kept});
    } else {
        // Each item once: a later row of an item number already read is left out.
        std::vector<ItemRow> once = parsed.rows;
        const std::size_t duplicates = RemoveDuplicateItems(once);
        FUZZ_CHECK(result.status == ImportStatus::Imported);
        FUZZ_CHECK(result.rowsImported == once.size());
        FUZZ_CHECK(result.duplicatesSkipped == duplicates);
        FUZZ_CHECK(once.size() + duplicates == parsed.rows.size());
        FUZZ_CHECK(list.Rows() == once);
    }
    FUZZ_CHECK(result.linesSkipped == parsed.skippedLines);

    // Written back, the rows read back the same and every line is a row.
    const std::string text = ListFileText(parsed.rows);
    const ListFileContent again = ParseListFile(text);
    FUZZ_CHECK(again.skippedLines == 0);
    FUZZ_CHECK(SameRowsAfterWriting(parsed.rows, again.rows));
    return 0;
}
