// tessaloom-cli collect: the items behind an address into a list file, as "添加到列表" and
// "导出列表" make it.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "cli_support.h"
#include "commands.h"
#include "listing/add_to_list.h"
#include "listing/list_commands.h"
#include "listing/list_file.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr int kExitCollected = 0;
constexpr int kExitNone = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: tessaloom-cli collect --mode single|list|shop --address URL --out LIST.txt\n"
    "                             [--append] [--log LOG.txt] [--home FOLDER]\n"
    "                             [--config-base URL] [--gateway-host HOST] [--proxy-host HOST]\n"
    "                             [--item-host HOST] [--mall-host HOST] [--timeout SECONDS]\n"
    "\n"
    "Collects the items behind an address into a list file: one item page (single), one\n"
    "category of a shop (list) or a whole shop (shop). --append keeps the rows already in the\n"
    "list file and adds the new ones after them. The operation record goes to standard error;\n"
    "Ctrl-C stops reading further pages and writes what was collected.\n"
    "Exit codes: 0 rows collected and written, 1 none collected or not written, 2 usage error.\n";

std::atomic<int> interrupts{0};

extern "C" void OnCollectInterrupt(int) { interrupts.fetch_add(1, std::memory_order_relaxed); }

int UsageError(const std::string& message) {
    std::fprintf(stderr, "tessaloom-cli collect: %s\n", message.c_str());
    std::fputs("Run 'tessaloom-cli collect --help' for the options.\n", stderr);
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "tessaloom-cli collect: %s\n", message.c_str());
    return kExitNone;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct CollectArguments {
    CaptureMode mode = CaptureMode::NoMode;
    std::string address, out, log;
    bool append = false, hasLog = false;
};

// Parses the arguments; returns -1 to go on, otherwise the exit code.
int ParseArguments(std::vector<std::string>& args, CollectArguments& parsed) {
    if (cli::TakeFlag(args, "--help") || cli::TakeFlag(args, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string error;
    if (!cli::ApplyCommonOptions(args, error)) return UsageError(error);
    std::string mode;
    bool hasMode = false, hasAddress = false, hasOut = false;
    if (!cli::TakeValueOption(args, "--mode", mode, hasMode, error) ||
        !cli::TakeValueOption(args, "--address", parsed.address, hasAddress, error) ||
        !cli::TakeValueOption(args, "--out", parsed.out, hasOut, error) ||
        !cli::TakeValueOption(args, "--log", parsed.log, parsed.hasLog, error)) {
        return UsageError(error);
    }
    parsed.append = cli::TakeFlag(args, "--append");
    if (!args.empty()) return UsageError("unknown argument '" + args.front() + "'");
    if (!hasMode) return UsageError("no mode given (--mode single|list|shop)");
    if (mode == "single")
        parsed.mode = CaptureMode::SingleItem;
    else if (mode == "list")
        parsed.mode = CaptureMode::CategoryList;
    else if (mode == "shop")
        parsed.mode = CaptureMode::Shop;
    else
        return UsageError("unknown mode '" + mode + "' (single, list or shop)");
    if (!hasAddress || parsed.address.empty()) return UsageError("no address given (--address)");
    if (!hasOut || parsed.out.empty()) return UsageError("no list file given (--out)");
    if (IsFolder(parsed.out)) return UsageError("'" + parsed.out + "' is a folder");
    return -1;
}

// The rows of the list file to append to; false (with the reason) when the file is there but
// is no list file, so that it is not overwritten.
bool ImportExisting(const std::string& path, ItemList& list, cli::TerminalLog& log,
                    std::string& reason) {
    if (!FileExists(path)) return true;
    const ImportResult result = ImportList(path, list);
    switch (result.status) {
        case ImportStatus::CannotOpen:
            reason = "cannot read the list file '" + path + "' to append to";
            return false;
        case ImportStatus::NoValidRow:
            if (result.linesSkipped == 0) return true;  // an empty file
            reason = "'" + path + "' is not a list file (no line holds an item row); not touched";
            return false;
        case ImportStatus::Imported:
            log.Note(cli::TerminalText(ImportMessage(result)) + " (" +
                     std::to_string(result.rowsImported) + ")");
            return true;
    }
    return true;
}

}  // namespace

int RunCollectCommand(std::vector<std::string> args) {
    CollectArguments arguments;
    if (const int code = ParseArguments(args, arguments); code >= 0) return code;

    cli::TerminalLog log;
    if (arguments.hasLog && !log.OpenLogFile(arguments.log)) {
        return UsageError("cannot write the log at '" + arguments.log + "'");
    }
    ItemList list;
    std::string reason;
    if (arguments.append && !ImportExisting(arguments.out, list, log, reason)) {
        return Failure(reason);
    }
    const std::size_t rowsBefore = list.RowCount();

    cli::ProgressBar bar(::isatty(STDERR_FILENO) == 1);
    log.SetProgressBar(&bar);
    ListingCollector collector(list, log);
    collector.SetProgressListener(
        [&log](int pagesRead, int pageTotal) { log.ShowProgress(pageTotal, pagesRead, 0); });

    interrupts.store(0);
    struct sigaction action {
    }, previous{};
    action.sa_handler = OnCollectInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);

    // The address comes from the terminal in UTF-8; the core holds GBK.
    const AddOutcome outcome =
        AddToList(Utf8ToGbk(arguments.address), arguments.mode, list, log, collector);
    if (outcome == AddOutcome::ListingStarted) {
        bool cancelled = false;
        while (!collector.WaitFor(std::chrono::milliseconds(200))) {
            if (!cancelled && interrupts.load() > 0) {
                log.Note("interrupted: no further page is read; waiting for the pages under way");
                collector.Cancel();
                cancelled = true;
            }
        }
    }
    ::sigaction(SIGINT, &previous, nullptr);
    log.FinishProgress();

    // The log file is the user's record of the run: one that could not be written whole is
    // said, whatever became of the list.
    if (arguments.hasLog && log.LogFileFailed()) {
        log.Note("the log at '" + arguments.log + "' could not be written whole");
    }
    const std::size_t collected = list.RowCount() - rowsBefore;
    if (collected == 0) {
        log.Note("no item rows collected; '" + arguments.out + "' left as it was");
        return kExitNone;
    }
    // Without --append the file's rows are replaced; lines of it that are no list row stay.
    std::size_t kept = 0;
    const ExportStatus status = ExportList(arguments.out, list, &kept);
    if (status != ExportStatus::Exported) {
        return Failure(cli::TerminalText(ExportMessage(status)) + " (" + arguments.out + ")");
    }
    log.Note(cli::TerminalText(ExportMessage(status)) + " " + std::to_string(collected) +
             " rows collected, " + std::to_string(list.RowCount()) + " in " + arguments.out);
    if (kept > 0) {
        log.Note(std::to_string(kept) + " lines of " + arguments.out +
                 " that are no list row were kept as they were, after the rows");
    }
    return kExitCollected;
}

}  // namespace tessaloom
