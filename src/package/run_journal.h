// The journal of a run: every package row is recorded the moment its item finishes, so that a
// run that is killed or crashes loses none of its work. The journal is a hidden file beside
// the package, named after it ("shop1.csv" -> ".shop1.csv.journal"); the next run on the same
// package takes its rows over and does not fetch their items again, and a run that writes its
// package removes it.
//
// The file: the line "TESSALOOM-JOURNAL 2 LAYOUT <4|5>", the line "PACKAGE <bytes> <file name
// of the package>", the line "LIST <digest of the list's item numbers>", then one record per
// row, only ever appended: "ROW <item number bytes> <row bytes>\n", the item number, the row
// (marked form, ending with CR LF) and "\n". Journals of version 1 have only the first line.
//
// What it survives: a killed process keeps every record written before the kill (one write
// per record); a record cut off by the kill is dropped when the journal is read, and cut away
// before anything is appended after it. A power cut may lose the records the system had not
// yet stored (no fsync per row). A journal is trusted only so far as it proves itself: it is
// never followed through a symbolic link, its header must name this package, and each row is
// checked against the layout, the list and the picture folder before it is taken over
// (journal_takeover.h).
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
    int version = 0;
    std::string packageName;       // the package's file name the header names (version 2)
    std::string listDigest;        // the list's digest the header names (version 2)
    std::string problem;           // why a journal that exists cannot be read (GBK)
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
    // The package's file name as the header names it.
    static std::string PackageNameOf(const std::string& savePath);
    // Reads the journal without following a symbolic link; one that is no regular file, or
    // larger than any journal of a 1000-row run, is unreadable with its problem said.
    static JournalContent Read(const std::string& path);
    static JournalContent Parse(std::string_view bytes);
    // Removes the journal. When it cannot be removed it is emptied, so that no later run takes
    // its rows over again; the result (GBK) then says what happened, and is empty when the
    // journal is gone.
    static std::string Remove(const std::string& path);

    // Opens the journal for appending, creating it with the header of `layout`, the package's
    // file name and the list's digest, or cutting a cut-off record away from an existing one
    // (`content` as Read gave it). Never through a symbolic link. False when it cannot be
    // opened (`Problem` says why); the run then goes on without a journal.
    bool Open(const std::string& path, PackageLayout layout, const JournalContent& content,
              const std::string& packageName, const std::string& listDigest);
    // Appends one record with a single write; thread-safe. False when it could not be written
    // (or no journal is open).
    bool Append(std::string_view itemNumber, std::string_view row);
    void Close();
    // Why the journal could not be opened or written (GBK), once that happened; else empty.
    std::string Problem() const;
    // True for exactly one caller: the first to see the journal fail.
    bool TakeFirstFailure();

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string problem_;
    bool failureTaken_ = false;
};

}  // namespace tessaloom
