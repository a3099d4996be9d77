// Which rows of an interrupted run's journal the next run may take over. A row is taken over
// only when it is one whole record of the layout in force whose item number is the record's
// own, its item is in the current list, and every picture file it names is in the package's
// picture folder; any other row is fetched again, and the log says how many and why.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "package/run_journal.h"

namespace tessaloom {

class ItemList;

struct JournalTakeOver {
    std::vector<JournalRow> rows;  // to take over, in the journal's order
    // The rows left out by cause (GBK), in the order the first of each was met.
    std::vector<std::pair<std::string, int>> refused;
};

JournalTakeOver CheckJournalRows(const JournalContent& journal, PackageLayout layout,
                                 const ItemList& list, const std::string& pictureFolder);

// The digest a journal's header gives the list: of its item numbers, sorted, without blanks.
std::string ListDigest(const ItemList& list);

}  // namespace tessaloom
