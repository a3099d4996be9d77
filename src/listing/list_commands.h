// The list commands that read or write list files, and clearing. They take a path chosen by the
// caller (dialog or command line) and return a result the caller turns into its message.
#pragma once

#include <cstddef>
#include <string>

#include "listing/item_list.h"

namespace tessaloom {

enum class ImportStatus {
    Imported,    // the list now holds the file's rows
    CannotOpen,  // the file could not be read; the list is unchanged
    NoValidRow,  // no line of the file is a list row; the list is unchanged
};

struct ImportResult {
    ImportStatus status = ImportStatus::CannotOpen;
    std::size_t rowsImported = 0;
    std::size_t linesSkipped = 0;       // non-empty lines in another form
    std::size_t duplicatesSkipped = 0;  // rows of an item an earlier line already named
    std::size_t alreadyListed = 0;      // added to a list: rows of items it holds already
};

// Whether the file's rows take the list's place or join its rows.
enum class ImportMode { Replace, Add };

// Puts the rows of the list file into the list, each item once: in place of its rows, or after
// them (rows of items the list holds already are left out). The list is left as it was when
// the file cannot be read or holds no valid row.
ImportResult ImportList(const std::string& path, ItemList& list,
                        ImportMode mode = ImportMode::Replace);
// The message for the user (GBK): "已经成功导入宝贝列表！", with the numbers of skipped lines
// and duplicates when there were any, or what went wrong.
std::string ImportMessage(const ImportResult& result);

enum class ExportStatus {
    Exported,
    EmptyList,    // nothing written
    WriteFailed,  // the file is unchanged
};
// Writes the list as a list file, replacing the file's rows. Lines of an existing file that
// are no list row are kept as they were, after the rows; `keptLines` receives how many.
ExportStatus ExportList(const std::string& path, const ItemList& list,
                        std::size_t* keptLines = nullptr);
// "宝贝列表已经成功导出！" or what went wrong (GBK); empty for an empty list. With kept lines,
// a sentence saying how many follows.
std::string ExportMessage(ExportStatus status, std::size_t keptLines = 0);

void ClearList(ItemList& list);

}  // namespace tessaloom
