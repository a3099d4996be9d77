// The window's work as it is kept across restarts: the item list with each row's state, the
// save path and the settings page as its controls stand (saved to options.ini or not).
//
// The file, "window-work.txt" in the program folder, is replaced whole at every change (written
// beside it, then renamed over it): a kill or a power cut leaves the last whole copy or the one
// before, never a part. Its text: the line "TESSALOOM-WINDOW-WORK 1", then one line per value,
// fields separated by tabs, and in every field "\", tab, CR and LF written as "\\", "\t", "\r"
// and "\n":
//   path     <save path bytes>
//   setting  <name> <value>
//   row      <name> <price> <address> <item number> <state> <missing pictures> <cause>
// and last the line "end". A file without its first or its last line, or with a row of
// another length, is not read; settings of unknown names are left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "item_list_view.h"
#include "listing/item_list.h"

namespace tessaloom {

struct KeptRow {
    ItemRow row;
    std::optional<RowStatus> status;  // the 状态 column; nothing when it is empty
};

struct KeptWork {
    std::string savePath;  // as the file system takes it
    // The controls' values; which boxes can be ticked is decided by loading options.ini, and
    // is not kept. Nothing in a file without settings.
    std::optional<SettingsPage> settings;
    std::vector<KeptRow> rows;
};

// "<program folder>/window-work.txt"
std::string KeptWorkPath();
std::string KeptWorkText(const KeptWork& work);
std::optional<KeptWork> ParseKeptWork(std::string_view text);

}  // namespace tessaloom
