// The list file: GBK text, one row per line ending in CR LF, the values 名称, ID, 价格 and
// 宝贝地址 joined by "||", no header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing/item_list.h"

namespace tessaloom {

// The file text of the rows, trimmed of blanks at both ends (the final CR LF stays).
std::string ListFileText(const std::vector<ItemRow>& rows);

struct ListFileContent {
    std::vector<ItemRow> rows;     // every line that split into exactly four parts
    std::size_t skippedLines = 0;  // non-empty lines in another form
};
ListFileContent ParseListFile(std::string_view bytes);

struct ListFileRead {
    bool opened = false;
    ListFileContent content;
};
ListFileRead ReadListFile(const std::string& path);
// Replaces the file atomically (temporary file, then rename); false when it cannot be written.
bool WriteListFile(const std::string& path, const std::vector<ItemRow>& rows);

}  // namespace tessaloom
