// The list as a spreadsheet: "temp.xls" in the program folder, a binary Excel 97-2003 workbook
// (BIFF8 records in an OLE2 compound file) that the common spreadsheet programs open. Row 1 holds
// the headings "宝贝名称", "宝贝价格", "宝贝地址"; list row i (from 1) is spreadsheet row i + 1
// with 名称, 价格 and 宝贝地址 in columns A to C. Every cell carries the text format "@", so
// prices and long digit strings stay as they are; an empty value is a blank cell of that format.
// The item number is not part of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "listing/item_list.h"

namespace tessaloom {

inline constexpr char kListSpreadsheetName[] = "temp.xls";

// A BIFF8 sheet has 65536 rows; the first holds the headings.
inline constexpr std::size_t kMaxSpreadsheetRows = 65535;
// A cell holds at most this many UTF-16 characters; longer values are cut there.
inline constexpr std::size_t kMaxSpreadsheetCellChars = 32767;

// The file's bytes; empty when the list has more than kMaxSpreadsheetRows rows.
std::string BuildListSpreadsheet(const std::vector<ItemRow>& rows);

// Writes the list's rows to `path` atomically. On failure nothing is left at `path` that was
// not there before, and `error` holds a message (GBK) for the user.
bool WriteListSpreadsheet(const std::string& path, const ItemList& list, std::string& error);

}  // namespace tessaloom
