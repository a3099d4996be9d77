// The journal of a run: every package row is recorded the moment its item finishes, so that a
// run that is killed or crashes loses none of its work. The journal is a hidden file beside
// the package, named after it ("shop1.csv" -> ".shop1.csv.journal"); the next run on the same
// package takes its rows over and does not fetch their items again, and a run that writes its
// package removes it.
//
// The file: the line "TESSALOOM-JOURNAL 1 LAYOUT <4|5>", then one record per row, only ever
// appended: "ROW <item number bytes> <row bytes>\n", the item number, the row (marked form,
// ending with CR LF) and "\n". A record cut off by a kill is dropped when the journal is read,
// and cut away before anything is appended after it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace tessaloom {

struct JournalRow {
    std::string itemNumber;
    std::string row;  // marked form, ending with CR LF
};

struct JournalContent {
    bool exists = false;
    bool readable = false;                // a journal of this program (header read)
    std::optional<PackageLayout> layout;  // from the header, when readable
    std::vector<JournalRow> rows;  // in the order recorded; an item number appears once (last)
    std::size_t wholeBytes = 0;    // the length of the header and the whole records
};

class RunJournal {
public:
    RunJournal() = default;
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // The journal path of a package path.
    static std::string PathFor(const std::string& savePath);
    static JournalContent Read(const std::string& path);
    static JournalContent Parse(std::string_view bytes);
    // Removes the journal; true when it is gone.
    static bool Remove(const std::string& path);

    // Opens the journal for appending, creating it with the header of `layout`, or cutting a
    // cut-off record away from an existing one (`content` as Read gave it). False when it
    // cannot be opened; the run then goes on without a journal.
    bool Open(const std::string& path, PackageLayout layout, const JournalContent& content);
    // Appends one record with a single write; thread-safe. False when it could not be written.
    bool Append(std::string_view itemNumber, std::string_view row);
    void Close();
    bool IsOpen() const;

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace tessaloom
