// tessaloom-cli collect: the items behind an address into a list file, as "添加到列表" and
// "导出列表" make it.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "cli_support.h"
#include "cmdline/command_line.h"
#include "commands.h"
#include "listing/add_to_list.h"
#include "listing/list_commands.h"
#include "listing/list_file.h"
#include "platform/platform.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr int kExitCollected = 0;
constexpr int kExitNone = 1;
constexpr int kExitPagesMissing = 3;  // rows collected, but pages failed or the listing was cut

constexpr unsigned long long kLargestListFile = 64ULL << 20;

constexpr int kExitInterrupted = 130;

int Failure(const std::string& message) {
    std::fprintf(stderr, "tessaloom-cli collect: %s\n", message.c_str());
    return kExitNone;
}

bool FileExists(const std::string& path) {
    return platform::Inspect(path).kind != platform::FileKind::Missing;
}

// Returns -1 to go on, otherwise the exit code.
int CheckArguments(const CLI::App& command, const CollectArguments& arguments) {
    std::string error;
    if (!cmdline::ApplyEndpointOptions(arguments.endpoints, error)) {
        return cmdline::UsageError(command, error);
    }
    if (arguments.address.empty())
        return cmdline::UsageError(command, "no address given (--address)");
    if (arguments.out.empty()) return cmdline::UsageError(command, "no list file given (--out)");
    std::string reason;
    if (!cli::CanCreateFileAt(arguments.out, reason)) {
        return cmdline::UsageError(command,
                                   "cannot write the list file '" + arguments.out + "': " + reason);
    }
    // A list file to append to is read whole: it must be a file of a list's size.
    if (arguments.append && FileExists(arguments.out) &&
        !cli::CheckInputFile(arguments.out, kLargestListFile, reason)) {
        return cmdline::UsageError(command,
                                   "cannot read the list file '" + arguments.out + "': " + reason);
    }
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

// A second signal: the list file stays as it was, and nothing waits for the pages under way.
[[noreturn]] void LeaveAtOnce(cli::TerminalLog& log) {
    log.FinishProgress();
    log.Report("interrupted again: leaving without writing the list file");
    std::fflush(nullptr);
    std::_Exit(kExitInterrupted);
}

}  // namespace

CLI::App& AddCollectCommand(CLI::App& program, CollectArguments& arguments) {
    CLI::App& command = *program.add_subcommand(
        "collect", "Collects the items behind an address into a list file.");
    command
        .add_option_function<std::string>(
            "--mode",
            [&arguments](const std::string& mode) {
                arguments.mode = mode == "single" ? CaptureMode::SingleItem
                                 : mode == "list" ? CaptureMode::CategoryList
                                                  : CaptureMode::Shop;
            },
            "One item page, one category of a shop or a whole shop")
        ->required()
        ->check(CLI::IsMember({"single", "list", "shop"}))
        ->type_name("single|list|shop");
    command.add_option("--address", arguments.address, "The address to collect from")
        ->required()
        ->type_name("URL");
    command.add_option("--out", arguments.out, "The list file to write (missing folders are made)")
        ->required()
        ->type_name("LIST.txt");
    command.add_flag("--append", arguments.append,
                     "Keep the rows already in the list file and add the new ones after them");
    command
        .add_option_function<std::string>(
            "--log", [&arguments](const std::string& value) { arguments.log = value; },
            "Write the activity log to this file")
        ->type_name("LOG.txt");
    AddVerbosityOptions(command, arguments.quiet, arguments.verbose);
    cmdline::AddEndpointOptions(command, arguments.endpoints);
    command.footer(
        "Collects the items behind an address into a list file: one item page (single), one\n"
        "category of a shop (list) or a whole shop (shop). On a terminal a line shows the pages\n"
        "read; the operation record goes to --log (and to standard error with --verbose).\n"
        "Ctrl-C, SIGTERM or SIGHUP stops reading further pages and writes what was collected\n"
        "(exit 3); a second one leaves at once without touching the list file (exit 130).\n"
        "Exit codes: 0 every page read and the rows written, 3 rows written but pages failed or\n"
        "the listing was cut short or stopped, 1 none collected or not written, 2 usage\n"
        "error.");
    return command;
}

int RunCollect(const CLI::App& command, const CollectArguments& arguments) {
    if (const int code = CheckArguments(command, arguments); code >= 0) return code;

    const cli::Verbosity verbosity = VerbosityOf(arguments.quiet, arguments.verbose);
    cli::TerminalLog log(verbosity);
    if (arguments.log && !log.OpenLogFile(*arguments.log)) {
        return cmdline::UsageError(command, "cannot write the log at '" + *arguments.log + "'");
    }
    ItemList list;
    std::string reason;
    if (arguments.append && !ImportExisting(arguments.out, list, log, reason)) {
        return Failure(reason);
    }
    const std::size_t rowsBefore = list.RowCount();

    cli::ProgressBar bar(platform::StandardErrorIsTerminal() && verbosity != cli::Verbosity::Quiet);
    log.SetProgressBar(&bar);
    ListingCollector collector(list, log);
    collector.SetProgressListener([&log, &list, &collector](int pagesRead, int pageTotal) {
        log.ShowProgressText(cli::ProgressBar::PagesText(pagesRead, pageTotal,
                                                         collector.PagesFailed(), list.RowCount()));
    });
    collector.SetPageFailureListener([&log](int page, const std::string& cause) {
        log.Note("page " + std::to_string(page) +
                 " could not be read: " + cli::TerminalText(cause));
    });

    // The first signal stops reading further pages and writes what was read; a second one
    // leaves at once without touching the list file.
    cli::StopSignals signals;

    // The lines the address's own pages log are shown when they come to nothing: they hold
    // the cause.
    log.KeepLines();
    // The address comes from the terminal in UTF-8; the core holds GBK.
    const AddOutcome outcome =
        AddToList(Utf8ToGbk(arguments.address), arguments.mode, list, log, collector);
    const std::vector<std::string> said = log.TakeKeptLines();
    if ((outcome == AddOutcome::NotRecognised || outcome == AddOutcome::ConnectionFailed) &&
        verbosity != cli::Verbosity::Verbose) {
        for (const std::string& line : said) log.Report(line);
    }
    bool cancelled = false;
    if (outcome == AddOutcome::ListingStarted) {
        while (!collector.WaitFor(std::chrono::milliseconds(50))) {
            if (cli::StopSignals::Count() > 1) LeaveAtOnce(log);
            if (!cancelled && cli::StopSignals::Count() > 0) {
                log.Note(
                    "interrupted: no further page is read; waiting for the pages under way "
                    "(again to leave without writing the list)");
                collector.Cancel();
                cancelled = true;
            }
        }
    }
    if (cli::StopSignals::Count() > 1) LeaveAtOnce(log);
    log.FinishProgress();

    // The log file is the user's record of the run: one that could not be written whole is
    // said, whatever became of the list.
    if (arguments.log && log.LogFileFailed()) {
        log.Report("the log at '" + *arguments.log + "' could not be written whole");
    }
    const int pagesFailed = outcome == AddOutcome::ListingStarted ? collector.PagesFailed() : 0;
    const bool cutShort = outcome == AddOutcome::ListingStarted && collector.CutShort();
    if (pagesFailed > 0) {
        log.Report(std::to_string(pagesFailed) + " listing page(s) could not be read");
    }
    if (cutShort && !cancelled) log.Report("the listing was cut short: not every page was read");
    if (cancelled) log.Report("the listing was stopped: not every page was read");
    const std::size_t collected = list.RowCount() - rowsBefore;
    const std::size_t duplicates =
        collector.DuplicatesSkipped() + (outcome == AddOutcome::AlreadyListed ? 1 : 0);
    const std::string duplicateNote =
        duplicates > 0 ? ", " + std::to_string(duplicates) + " duplicates skipped" : std::string();
    if (collected == 0) {
        log.Report("no new item rows collected" + duplicateNote + "; '" + arguments.out +
                   "' left as it was");
        return kExitNone;
    }
    if (!cli::MakeFoldersFor(arguments.out, reason)) return Failure(reason);
    // Without --append the file's rows are replaced; lines of it that are no list row stay.
    std::size_t kept = 0;
    const ExportStatus status = ExportList(arguments.out, list, &kept);
    if (status != ExportStatus::Exported) {
        return Failure(cli::TerminalText(ExportMessage(status)) + " (" + arguments.out + ")");
    }
    log.Report(cli::TerminalText(ExportMessage(status)) + " " + std::to_string(collected) +
               " rows collected" + duplicateNote + ", " + std::to_string(list.RowCount()) + " in " +
               arguments.out);
    if (kept > 0) {
        log.Report(std::to_string(kept) + " lines of " + arguments.out +
                   " that are no list row were kept as they were, after the rows");
    }
    return pagesFailed > 0 || cutShort || cancelled ? kExitPagesMissing : kExitCollected;
}

}  // namespace tessaloom
