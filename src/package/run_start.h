// Whether a run may start on a package: the checks that the window and the command line make
// before any request, in one order, each refusal with the words the user is shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/options.h"
#include "package/package_file.h"
#include "package/run_journal.h"

namespace tessaloom {

enum class StartResult {
    Started,          // StartRun: the workers are at work
    Ready = Started,  // CheckRunStart: nothing keeps the run from starting
    EmptyList,        // nothing happens
    EmptySavePath,    // message "请检查保存的文件名是否正确！"
    TooManyRows,      // message about the 1000-row limit
    AlreadyRunning,   // the button is disabled while a run goes on
    // Appending was asked for, but the file at the save path is no package of the layout in
    // force (another layout, or not a package of this program); nothing is written.
    CannotAppend,
    // The journal an interrupted run left beside the package holds rows of the other layout,
    // belongs to another package, or is unreadable; it is kept, and nothing is written.
    JournalMismatch,
    // Another run (in this or another process) holds the package, or its lock file cannot be
    // made; nothing is written.
    PackageBusy,
};

struct RunStartRequest {
    std::size_t rows = 0;  // the list's rows, those without an item number among them
    std::string savePath;  // UTF-8
    PackageMode mode = PackageMode::Overwrite;
    PackageLayout layout = PackageLayout::Version5;
    bool running = false;  // a run of the same job goes on
};

struct RunStartCheck {
    StartResult status = StartResult::Ready;
    // What the user is told (GBK); empty for Ready, AlreadyRunning and EmptyList, which say
    // nothing.
    std::string reason;
    // CannotAppend: what the file is, in plain words (UTF-8), as the command line says it.
    std::string appendProblem;
    // What the check read of the journal beside the package: the run takes its rows over.
    JournalContent journal;
    bool Ready() const { return status == StartResult::Ready; }
};

// The checks, in this order: a run going on, an empty list, no save path, more rows than a
// run takes, a package that cannot be appended to (Append only), a journal that is not this
// package's, and a package another run holds. The lock is looked at, not kept: the run takes
// its own when it starts, and a lock file that cannot be made is found then.
RunStartCheck CheckRunStart(const RunStartRequest& request);

// The refusals' messages (GBK).
const std::string& EmptySavePathMessage();
const std::string& TooManyRowsMessage();
std::string CannotAppendMessage(const std::string& savePath, const ExistingPackage& file,
                                PackageLayout layout);
// Why the journal beside the package keeps a run on it from starting, or nothing: it is
// unreadable, of the other layout, or names another package.
std::optional<std::string> JournalRefusal(const std::string& savePath,
                                          const JournalContent& journal, PackageLayout layout);
std::string PackageBusyMessage(const std::string& savePath);

}  // namespace tessaloom
