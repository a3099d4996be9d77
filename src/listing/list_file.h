// The list file: GBK text, one row per line ending in CR LF, the values 名称, ID, 价格 and
// 宝贝地址 joined by "||", no header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing/item_list.h"

namespace tessaloom {

// A value as the file holds it, so that its line reads back to the same four values: bytes
// that are not GBK become "?" (NUL bytes go), line breaks become a blank, and a value that
// holds "||" or starts or ends with "|" has every "|" replaced by the full-width "｜".
std::string ListFileValue(std::string_view value);

// The file text of the rows, trimmed of blanks at both ends (the final CR LF stays), followed
// by `keptLines` (lines of an earlier file that are no list row), each as it was, with CR LF.
std::string ListFileText(const std::vector<ItemRow>& rows,
                         const std::vector<std::string>& keptLines = {});

struct ListFileContent {
    std::vector<ItemRow> rows;         // every line that split into exactly four parts
    std::size_t skippedLines = 0;      // non-empty lines in another form
    std::vector<std::string> skipped;  // those lines, as they were (without the line end)
};
// The bytes may be GBK or UTF-8 (ListTextAsGbk); the rows come out in GBK.
ListFileContent ParseListFile(std::string_view bytes);

struct ListFileRead {
    bool opened = false;
    ListFileContent content;
};
ListFileRead ReadListFile(const std::string& path);
// Replaces the file atomically (temporary file, then rename); false when it cannot be written.
bool WriteListFile(const std::string& path, const std::vector<ItemRow>& rows,
                   const std::vector<std::string>& keptLines = {});

}  // namespace tessaloom
