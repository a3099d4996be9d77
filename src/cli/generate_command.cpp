// tessaloom-cli generate: the data package of a list file, as "生成数据包" makes it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/credentials.h"
#include "app/endpoints.h"
#include "app/options.h"
#include "app/save_path.h"
#include "cli_support.h"
#include "cmdline/command_line.h"
#include "commands.h"
#include "listing/item_list.h"
#include "listing/list_file.h"
#include "package/generation_job.h"
#include "package/package_file.h"
#include "package/run_start.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitRowsLeft = 3;  // the package was written, but rows failed or were not reached
constexpr int kExitInterrupted = 130;
// Input files are read whole: anything larger is no list or settings file of this program.
constexpr unsigned long long kLargestListFile = 64ULL << 20;
constexpr unsigned long long kLargestOptionsFile = 64ULL << 20;

// The failed items by cause, the rows never reached, and the items written without some of
// their pictures.
std::vector<std::string> FailureSummaryLines(const RunSummary& summary) {
    constexpr std::size_t kShownNumbers = 10;
    std::vector<std::string> lines;
    for (const FailureGroup& group : summary.failures) {
        std::string line = "  " + cli::TerminalText(group.cause) + ": " +
                           std::to_string(group.itemNumbers.size()) + " (";
        for (std::size_t i = 0; i < group.itemNumbers.size() && i < kShownNumbers; ++i) {
            line += (i > 0 ? ", " : "") + cli::TerminalText(group.itemNumbers[i]);
        }
        if (group.itemNumbers.size() > kShownNumbers) line += ", ...";
        lines.push_back(line + ")");
    }
    const int notReached = summary.failureCount - summary.FailedItems();
    if (notReached > 0) lines.push_back("  not reached: " + std::to_string(notReached));
    if (summary.itemsWithMissingPictures > 0) {
        lines.push_back("Written with missing pictures: " +
                        std::to_string(summary.itemsWithMissingPictures));
    }
    return lines;
}

// The closing summary: the counts, the failures by cause, and where the package, the leftover
// list and the log are.
void ReportSummary(cli::TerminalLog& log, const RunSummary& summary,
                   const GenerateArguments& arguments, std::size_t rowsLeft,
                   bool remainingWritten) {
    char line[160];
    if (summary.packageWritten) {
        std::snprintf(line, sizeof line, "Items: %d, written: %d, failed: %d", summary.itemTotal,
                      summary.successCount, summary.failureCount);
        log.Report(line);
    } else {
        // Nothing reached a package: no row counts as written.
        std::snprintf(line, sizeof line, "Items: %d, done: %d, failed: %d, no package written",
                      summary.itemTotal, summary.successCount, summary.failureCount);
        log.Report(line);
        if (!summary.writeProblem.empty()) {
            log.Report("  " + cli::TerminalText(summary.writeProblem));
        }
    }
    for (const std::string& text : FailureSummaryLines(summary)) log.Report(text);
    if (summary.packageWritten) {
        log.Report("Package: " + arguments.out + ", pictures in " + PictureFolder(arguments.out) +
                   "/");
    }
    if (arguments.remaining && remainingWritten && rowsLeft == 0) {
        log.Report("Nothing left for another run (" + *arguments.remaining + " holds no item)");
    } else if (arguments.remaining && remainingWritten) {
        log.Report("Left for another run: " + std::to_string(rowsLeft) + " item(s) in " +
                   *arguments.remaining);
    } else if (!arguments.remaining && rowsLeft > 0) {
        log.Report("Left for another run: " + std::to_string(rowsLeft) +
                   " item(s), not written to a list (--remaining writes them)");
    }
    if (arguments.log) log.Report("Log: " + *arguments.log);
}

// A package the run must not touch: said, and nothing is fetched or written.
int Refused(const CLI::App& command, const std::string& message) {
    std::fprintf(stderr, "%s %s: %s\n", command.get_parent()->get_name().c_str(),
                 command.get_name().c_str(), message.c_str());
    return cmdline::kExitUsage;
}

// Whether a file can be created at path, checked without leaving anything behind: the path
// is not a folder, and a probe file can be created in its folder.
bool CanWriteFileAt(const std::string& path, std::string& reason) {
    if (platform::Inspect(path).kind == platform::FileKind::Folder) {
        reason = "is a folder";
        return false;
    }
    if (!platform::CanMakeFileIn(platform::FolderOf(path))) {
        reason = "its folder does not exist or is not writable";
        return false;
    }
    return true;
}

// "item 12/219 (ID 1234)": a row of the run as its lines name it.
std::string ItemName(int row, int total, const std::string& itemNumber) {
    return "item " + std::to_string(row) + "/" + std::to_string(total) + " (ID " +
           cli::TerminalText(itemNumber) + ")";
}

class CommandEvents final : public RunEvents {
public:
    // perItem: every finished item gets a line, not only the failed ones (when no progress
    // line shows the count).
    CommandEvents(cli::TerminalLog& log, int total, bool perItem)
        : log_(log), total_(total), perItem_(perItem) {}

    void RunFinished(const RunSummary& summary) override {
        std::lock_guard lock(mutex_);
        summary_ = summary;
        finished_ = true;
        changed_.notify_all();
    }
    void ShowMessage(const std::string& text) override {
        log_.Report("提示: " + cli::TerminalText(text));
    }
    void RowFinished() override { changed_.notify_all(); }
    void ItemFailed(const ItemFailure& failure) override {
        log_.Note(ItemName(failure.row, total_, failure.itemNumber) +
                  " failed: " + cli::TerminalText(failure.cause.text));
    }
    void ItemWritten(const WrittenItem& item) override {
        if (!perItem_) return;
        std::string line = ItemName(item.row, total_, item.itemNumber);
        if (item.fromJournal) {
            line += " taken over from the journal";
        } else if (item.missingPictures > 0) {
            line += " written without " + std::to_string(item.missingPictures) + " picture(s)";
        } else {
            line += " written";
        }
        log_.Note(line);
    }

    // Waits a little for the end of the run; true once it ended.
    bool WaitFinished(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return finished_; });
        return finished_;
    }
    RunSummary Summary() {
        std::lock_guard lock(mutex_);
        return summary_;
    }

private:
    cli::TerminalLog& log_;
    const int total_;
    const bool perItem_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    RunSummary summary_;
};

// The arguments checked before anything is written: the list holds rows, the options file
// can be read and every file to write can be written. Returns -1 to go on, otherwise the exit
// code.
int CheckArguments(const CLI::App& command, const GenerateArguments& arguments,
                   ListFileRead& list) {
    auto usage = [&command](const std::string& message) {
        return cmdline::UsageError(command, message);
    };
    std::string error;
    if (!cmdline::ApplyEndpointOptions(arguments.endpoints, error)) return usage(error);
    if (arguments.list.empty()) return usage("no list file given (--list)");
    if (arguments.out.empty()) return usage("no save path given (--out)");
    if (arguments.append && arguments.overwrite) {
        return usage("--append and --overwrite exclude each other");
    }
    std::string reason;
    if (!cli::CheckInputFile(arguments.list, kLargestListFile, reason)) {
        return usage("cannot read the list file '" + arguments.list + "': " + reason);
    }
    list = ReadListFile(arguments.list);
    if (!list.opened) return usage("cannot read the list file '" + arguments.list + "'");
    if (arguments.options &&
        !cli::CheckInputFile(*arguments.options, kLargestOptionsFile, reason)) {
        return usage("cannot read the options file '" + *arguments.options + "': " + reason);
    }
    // A path whose file name has nothing before its first "." names no package: its pictures
    // would go loose into the folder. The window refuses it with the same words.
    if (SplitSavePath(arguments.out).outputBaseName.empty()) {
        return usage("请检查文件名是否正确！ '" + arguments.out +
                     "' needs a name before the first '.' of its file name, as in pkg.csv");
    }
    if (!cli::CanCreateFileAt(arguments.out, reason)) {
        return usage("cannot write the package at '" + arguments.out + "': " + reason);
    }
    if (arguments.remaining && !CanWriteFileAt(*arguments.remaining, reason)) {
        return usage("cannot write the remaining list at '" + *arguments.remaining +
                     "': " + reason);
    }
    if (arguments.log && !CanWriteFileAt(*arguments.log, reason)) {
        return usage("cannot write the log at '" + *arguments.log + "': " + reason);
    }
    return -1;
}

std::string InvalidNumberMessage(const std::string& optionsPath, const SettingsPage& page,
                                 NumberBox box) {
    const char* wanted = box == NumberBox::PricePercent    ? "a number above 0"
                         : box == NumberBox::PriceDecimals ? "a whole number from 0 to 99"
                                                           : "a whole number";
    const char* switchKey = box == NumberBox::StockValue ? "n_type" : "p_type";
    return "the options file '" + optionsPath + "': PR_INFO/" + NumberBoxKey(box) + " is '" +
           cli::TerminalText(NumberBoxText(page, box)) + "', not " + wanted + ", while PR_INFO/" +
           switchKey + " turns it on";
}

// An existing package is never replaced or added to unasked, and a run starts only where the
// window would start it (CheckRunStart): refused before anything is fetched or written.
// Returns -1 to go on, otherwise the exit code.
int CheckRunStartFor(const CLI::App& command, const GenerateArguments& arguments,
                     const ProgramOptions& program, std::size_t rows) {
    if (ReadExistingPackage(arguments.out).kind != PackageFileKind::Missing && !arguments.append &&
        !arguments.overwrite) {
        return Refused(command, "the package '" + arguments.out +
                                    "' exists already: --append adds to it, --overwrite "
                                    "replaces it");
    }
    RunStartRequest request;
    request.rows = rows;
    request.savePath = arguments.out;
    request.mode = arguments.append ? PackageMode::Append : PackageMode::Overwrite;
    request.layout = program.packageLayout;
    const RunStartCheck check = CheckRunStart(request);
    switch (check.status) {
        case StartResult::Ready:
            return -1;
        case StartResult::EmptyList:
            return cmdline::UsageError(command,
                                       "the list file '" + arguments.list + "' holds no item rows");
        case StartResult::TooManyRows:
            return cmdline::UsageError(
                command, cli::TerminalText(check.reason) + " (" + std::to_string(rows) + " rows)");
        case StartResult::CannotAppend:
            return Refused(command, check.appendProblem);
        case StartResult::EmptySavePath:
        case StartResult::AlreadyRunning:
        case StartResult::JournalMismatch:
        case StartResult::PackageBusy:
            break;
    }
    return Refused(command, cli::TerminalText(check.reason));
}

// How long the first signal waits before the package of the items done is written: a second
// signal meanwhile, at the pace a person presses Ctrl-C twice, leaves the package as it is.
constexpr std::chrono::milliseconds kSecondSignalWindow{2000};

// Waits for the run's end, drawing the progress. The first signal stops the run and, unless a
// second one comes within the window, writes what is done; a second one before the package
// is written stops without touching it (the journal keeps the work). A signal once the run
// has ended changes nothing. Returns the signals acted on: 1 stopped with a package, 2
// without.
int WatchRun(GenerationJob& job, CommandEvents& events, cli::TerminalLog& log) {
    int handled = 0;
    std::chrono::steady_clock::time_point writeAt;
    auto showProgress = [&job, &log] {
        const RunProgress progress = job.Progress();
        log.ShowProgress(progress.itemTotal, progress.success,
                         progress.finished - progress.success);
    };
    while (!events.WaitFinished(std::chrono::milliseconds(50))) {
        const int seen = cli::StopSignals::Count();
        if (handled == 0 && seen >= 1) {
            // Ending through its last worker already: the package is being written.
            if (!job.HaltRun()) continue;
            handled = 1;
            writeAt = std::chrono::steady_clock::now() + kSecondSignalWindow;
            log.Note(
                "Stopping: the package of the items done is written in 2 s; press Ctrl-C "
                "again to leave the package as it is.");
        }
        if (handled == 1 && seen >= 2) {
            log.Note("Stopping without a package; the rows done so far stay in the journal.");
            job.EndHaltedRun(StopAnswer::No);
            handled = 2;
        } else if (handled == 1 && std::chrono::steady_clock::now() >= writeAt) {
            job.EndHaltedRun(StopAnswer::Yes);
        }
        showProgress();
    }
    showProgress();
    log.FinishProgress();
    return handled;
}

// Requests still under way end at the time-out at the latest; a signal beyond those acted on
// stops the waiting. Returns false when it left the workers running.
bool WaitForWorkers(GenerationJob& job, int handled) {
    // Shared with the waiter, which may outlive this frame when it is left behind (the job
    // outlives it: the program then ends without unwinding).
    const auto joined = std::make_shared<std::atomic<bool>>(false);
    std::thread waiter([&job, joined] {
        job.WaitForWorkers();
        *joined = true;
    });
    while (!joined->load()) {
        if (cli::StopSignals::Count() > std::max(handled, 1)) {
            waiter.detach();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    waiter.join();
    return true;
}

// Runs the job; the exit code, and the summary when the run started.
int RunJob(GenerationJob& job, CommandEvents& events, cli::TerminalLog& log,
           const GenerateArguments& arguments, std::optional<RunSummary>& ended,
           bool& workersLeft) {
    int code = kExitNotWritten;
    const StartResult started = job.StartRun(
        arguments.out, arguments.append ? PackageMode::Append : PackageMode::Overwrite);
    if (started == StartResult::CannotAppend || started == StartResult::JournalMismatch ||
        started == StartResult::PackageBusy) {
        code = cmdline::kExitUsage;
    }
    if (started == StartResult::Started) {
        const int handled = WatchRun(job, events, log);
        if (!WaitForWorkers(job, handled)) {
            log.Report("Leaving without waiting for the requests still under way.");
            workersLeft = true;
        }
        const RunSummary summary = events.Summary();
        code = !summary.packageWritten                     ? kExitNotWritten
               : summary.successCount == summary.itemTotal ? kExitWritten
                                                           : kExitRowsLeft;
        ended = summary;
    }
    return code;
}

}  // namespace

CLI::App& AddGenerateCommand(CLI::App& program, GenerateArguments& arguments) {
    CLI::App& command = *program.add_subcommand(
        "generate", "Generates the data package of the items in a list file.");
    command.add_option("--list", arguments.list, "The list file of the items")
        ->required()
        ->type_name("LIST.txt");
    command
        .add_option("--out", arguments.out,
                    "The package (missing folders are made); its picture folder goes beside it")
        ->required()
        ->type_name("PACKAGE.csv");
    auto optional = [&command](const char* name, std::optional<std::string>& target,
                               const char* help, const char* type) {
        command
            .add_option_function<std::string>(
                name, [&target](const std::string& value) { target = value; }, help)
            ->type_name(type);
    };
    optional("--options", arguments.options,
             "Settings (default: options/options.ini in the program folder)", "OPTIONS.ini");
    command.add_flag("--append", arguments.append,
                     "Keep the rows of an existing package and add to it");
    command.add_flag("--overwrite", arguments.overwrite, "Replace an existing package");
    optional("--log", arguments.log, "Write the activity log to this file", "LOG.txt");
    optional("--remaining", arguments.remaining, "Write the items not done to this list file",
             "LEFT.txt");
    AddVerbosityOptions(command, arguments.quiet, arguments.verbose);
    cmdline::AddEndpointOptions(command, arguments.endpoints);
    command.footer(
        "Generates the data package of the items in a list file: the CSV at --out and the\n"
        "picture folder beside it. On a terminal a live line counts the items done, failed and\n"
        "left; elsewhere every finished item has a line. Failed items are named with their\n"
        "cause, and a summary closes the run. The activity log goes to --log (and to standard\n"
        "error with --verbose). When PACKAGE.csv exists, --append keeps its rows and adds the\n"
        "new ones (a row for an item number already there replaces it in place), --overwrite\n"
        "replaces the file; with neither, nothing is done.\n"
        "Every finished row is recorded at once in a journal beside the package; a run that was\n"
        "killed is resumed by the same command, without fetching those items again.\n"
        "Ctrl-C, SIGTERM or SIGHUP stops and, 2 s later, writes what is done; a second one\n"
        "before that stops without touching the package (the journal keeps the work), a third\n"
        "leaves without waiting for requests still under way. A run that made no row leaves\n"
        "the package as it was. One run at a time per package: another is refused.\n"
        "Exit codes: 0 package written with every row, 3 package written but rows failed or\n"
        "were not reached (they are in --remaining), 1 no package written, 2 usage error or\n"
        "package refused.");
    return command;
}

int RunGenerate(const CLI::App& command, const GenerateArguments& arguments) {
    ListFileRead list;
    if (const int code = CheckArguments(command, arguments, list); code >= 0) return code;
    SettingsPage page;
    ProgramOptions program;
    const std::string optionsPath = arguments.options.value_or(OptionsFilePath());
    LoadOptions(optionsPath, page, program);
    // A number the run would read that is none (an empty price would make every item free)
    // is refused before anything is fetched.
    if (const auto box = FirstInvalidNumberBox(page, true)) {
        return cmdline::UsageError(command, InvalidNumberMessage(optionsPath, page, *box));
    }
    if (const int code = CheckRunStartFor(command, arguments, program, list.content.rows.size());
        code >= 0) {
        return code;
    }

    // Only now, with nothing left to refuse, are the package's missing folders made.
    if (std::string reason; !cli::MakeFoldersFor(arguments.out, reason)) {
        return cmdline::UsageError(
            command, "cannot write the package at '" + arguments.out + "': " + reason);
    }

    const cli::Verbosity verbosity = VerbosityOf(arguments.quiet, arguments.verbose);
    cli::TerminalLog log(verbosity);
    if (arguments.log && !log.OpenLogFile(*arguments.log)) {
        return cmdline::UsageError(command, "cannot write the log at '" + *arguments.log + "'");
    }
    CredentialList credentials;
    // The document's address and the cause are said before "请重新启动".
    if (std::string failure;
        LoadPresetInformation(CurrentEndpoints(), credentials, &failure) == 0) {
        std::fputs((cli::TerminalText(PresetFailureMessage(failure)) + "\n").c_str(), stderr);
        return kExitNotWritten;
    }
    FixedSettings settings(page, program);

    ItemList items;
    items.AppendRows(list.content.rows);
    // On a terminal a live line counts the items; elsewhere every finished item has its line.
    const bool terminal = platform::StandardErrorIsTerminal();
    cli::ProgressBar bar(terminal && verbosity != cli::Verbosity::Quiet);
    log.SetProgressBar(&bar);
    CommandEvents events(log, static_cast<int>(list.content.rows.size()), !terminal);
    GenerationJob job(items, log, settings, events, credentials);
    // Signals count from before the run starts until its summary is written: one after the
    // package was written changes nothing but what the exit code says.
    cli::StopSignals signals;
    std::optional<RunSummary> summary;
    bool workersLeft = false;
    const int code = RunJob(job, events, log, arguments, summary, workersLeft);
    log.SetProgressBar(nullptr);

    bool remainingWritten = false;
    if (arguments.remaining) {
        remainingWritten = WriteListFile(*arguments.remaining, items.Rows());
        if (!remainingWritten) {
            log.Report("cannot write the remaining list at '" + *arguments.remaining + "'");
        }
    }
    if (summary) ReportSummary(log, *summary, arguments, items.RowCount(), remainingWritten);
    // The log file is the user's record of the run: one that could not be written whole is
    // said, whatever became of the package.
    if (arguments.log && log.LogFileFailed()) {
        log.Report("the log at '" + *arguments.log + "' could not be written whole");
    }
    // Workers still inside a request after a further signal: leave without them.
    if (workersLeft) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace tessaloom
