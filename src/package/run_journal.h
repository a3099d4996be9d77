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
// before anything is appended after it. A record that a full disk cuts off is cut away at
// once, and its row is not written to the package either: the item fails with that cause
// (RunContext::MarkRowDone), so that no row of an open journal's run is missing from it. A
// power cut may lose the records the system had not yet stored (no fsync per row). A journal
// is trusted only so far as it proves itself: it is never followed through a symbolic link,
// its header must name this package, and each row is checked against the layout, the list and
// the picture folder before it is taken over (journal_takeover.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "package/package_file.h"

namespace tessaloom {

struct JournalRow {
    std::string itemNumber;
    std::string row;  // marked form, ending with CR LF
};

// What is at a journal's path: nothing (Missing, also an empty file, whose header a kill cut
// off), a file that cannot be read (Unreadable), one that is no journal of this program
// (Foreign), or a journal whose header was read (Ours).
struct JournalContent {
    PackageFileKind kind = PackageFileKind::Missing;
    PackageLayout layout = PackageLayout::Version5;  // from the header, when Ours
    int version = 0;
    std::string packageName;       // the package's file name the header names (version 2)
    std::string listDigest;        // the list's digest the header names (version 2)
    std::string problem;           // why a journal that is there cannot be read (GBK)
    std::vector<JournalRow> rows;  // in the order recorded; an item number appears once (last)
    std::size_t wholeBytes = 0;    // the length of the header and the whole records
};

// What became of one record: recorded; not, because no journal is open (the run goes on
// without one, as said when it could not be opened); or not, because the write failed.
enum class JournalWriteStatus { Recorded, NoJournal, Failed };

struct JournalWrite {
    JournalWriteStatus status = JournalWriteStatus::Recorded;
    std::string problem;  // why it Failed (GBK)
    bool Recorded() const { return status == JournalWriteStatus::Recorded; }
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
    // Appends one record with a single write; thread-safe. A write that fails (a full disk)
    // is cut away again, so that the records before it and after it read; when even that
    // fails, the journal takes no more records and every later one Failed with the cause.
    JournalWrite Append(std::string_view itemNumber, std::string_view row);
    void Close();
    // Why the journal could not be opened, or why it takes no more records (GBK); else empty.
    std::string Problem() const;

private:
    enum class State { Closed, Open, Broken };

    mutable std::mutex mutex_;
    State state_ = State::Closed;
    int fd_ = -1;
    std::uint64_t end_ = 0;  // the length of the header and the whole records written
    std::string problem_;
};

}  // namespace tessaloom
