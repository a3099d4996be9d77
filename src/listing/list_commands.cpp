/*
 * Carries list-file content between a path and an ItemList: ImportList reads the file, drops
 * repeated items within it, then either replaces the list or appends only items the list lacks,
 * and ExportList writes the list's current rows while keeping the old file's lines that are no
 * list row after them. The message functions turn the returned status and counts into the user's
 * text.
 */
#include "listing/list_commands.h"

#include "listing/list_file.h"
#include "support/gbk_text.h"

namespace tessaloom {

ImportResult ImportList(const std::string& path, ItemList& list, ImportMode mode) {
    ImportResult result;
    ListFileRead read = ReadListFile(path);
    // Returns the default result, status CannotOpen with zero counts, leaving the list untouched.
    if (!read.opened) return result;
    result.linesSkipped = read.content.skippedLines;
    if (read.content.rows.empty()) {
        result.status = ImportStatus::NoValidRow;
        return result;
    }
    result.status = ImportStatus::Imported;
    // Duplicates within the file are removed first, so AppendNewRows only has to catch items the
    // list already holds.
    result.duplicatesSkipped = RemoveDuplicateItems(read.content.rows);
    result.rowsImported = read.content.rows.size();
    if (mode == ImportMode::Add) {
        result.alreadyListed = list.AppendNewRows(std::move(read.content.rows));
        // Example: 5 distinct file rows with 2 already listed give alreadyListed 2 and
        // rowsImported 3.
        result.rowsImported -= result.alreadyListed;
    } else {
        list.ReplaceAll(std::move(read.content.rows));
    }
    return result;
}

std::string ImportMessage(const ImportResult& result) {
    switch (result.status) {
        case ImportStatus::Imported: {
            std::string message = Gbk("已经成功导入宝贝列表！");
            if (result.linesSkipped > 0) {
                message += Gbk("有 ") + std::to_string(result.linesSkipped) +
                           Gbk(" 行格式不正确，已跳过。");
            }
            if (result.duplicatesSkipped > 0) {
                message += Gbk("有 ") + std::to_string(result.duplicatesSkipped) +
                           Gbk(" 个重复宝贝，已跳过。");
            }
            if (result.alreadyListed > 0) {
                message += Gbk("有 ") + std::to_string(result.alreadyListed) +
                           Gbk(" 个宝贝已在列表中，已跳过。");
            }
            return message;
        }
        case ImportStatus::CannotOpen:
            return Gbk("无法打开宝贝列表文件，宝贝列表没有改动！");
        case ImportStatus::NoValidRow:
            return Gbk("文件中没有可以导入的宝贝，宝贝列表没有改动！");
    }
    return {};
}

ExportStatus ExportList(const std::string& path, const ItemList& list, std::size_t* keptLines) {
    if (keptLines) *keptLines = 0;
    // The rows are copied once under the list's lock, so later appends do not change what gets
    // written.
    const std::vector<ItemRow> rows = list.Rows();
    if (rows.empty()) return ExportStatus::EmptyList;
    // What an earlier file holds that is no list row is the user's: it stays.
    const ListFileRead earlier = ReadListFile(path);
    // The old file is read before it is overwritten so its skipped lines can be written back;
    // keptLines is set only after a successful write.
    if (!WriteListFile(path, rows, earlier.content.skipped)) return ExportStatus::WriteFailed;
    if (keptLines) *keptLines = earlier.content.skipped.size();
    return ExportStatus::Exported;
}

std::string ExportMessage(ExportStatus status, std::size_t keptLines) {
    switch (status) {
        case ExportStatus::Exported:
            if (keptLines > 0) {
                return Gbk("宝贝列表已经成功导出！文件中原有的 ") + std::to_string(keptLines) +
                       Gbk(" 行无法读取的内容已原样保留在列表之后。");
            }
            return Gbk("宝贝列表已经成功导出！");
        case ExportStatus::WriteFailed:
            return Gbk("宝贝列表导出失败，无法写入文件！");
        case ExportStatus::EmptyList:
            break;
    }
    return {};
}

void ClearList(ItemList& list) { list.Clear(); }

}  // namespace tessaloom
