// tessaloom-cli generate: the data package of a list file, as "生成数据包" makes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/credentials.h"
#include "app/endpoints.h"
#include "app/options.h"
#include "cli_support.h"
#include "commands.h"
#include "listing/item_list.h"
#include "listing/list_file.h"
#include "package/generation_job.h"
#include "package/package_file.h"
#include "package/run_journal.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

const char kUsage[] =
    "usage: tessaloom-cli generate --list LIST.txt --out PACKAGE.csv [--options OPTIONS.ini]\n"
    "                              [--append | --overwrite] [--log LOG.txt]\n"
    "                              [--remaining LEFT.txt] [--home FOLDER]\n"
    "                              [--config-base URL] [--gateway-host HOST] [--proxy-host HOST]\n"
    "                              [--item-host HOST] [--mall-host HOST] [--timeout SECONDS]\n"
    "\n"
    "Generates the data package of the items in a list file: the CSV at --out and the picture\n"
    "folder beside it. Settings come from --options (default: the program folder's\n"
    "options/options.ini). When PACKAGE.csv exists, --append keeps its rows and adds the new\n"
    "ones (a row for an item number already there replaces it in place), --overwrite replaces\n"
    "the file; with neither, nothing is done.\n"
    "Every finished row is recorded at once in a journal beside the package; a run that was\n"
    "killed is resumed by the same command, without fetching those items again.\n"
    "Ctrl-C, SIGTERM or SIGHUP stops and writes what is done; a second one stops without\n"
    "touching the package (the journal keeps the work), a third leaves without waiting for\n"
    "requests still under way.\n"
    "Exit codes: 0 package written, 1 not written, 2 usage error or package refused.\n";

std::atomic<int> interrupts{0};

extern "C" void OnInterrupt(int) { interrupts.fetch_add(1, std::memory_order_relaxed); }

// A package the run must not touch: said, and nothing is fetched or written.
int Refused(const std::string& message) {
    std::fprintf(stderr, "tessaloom-cli generate: %s\n", message.c_str());
    return kExitUsage;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "tessaloom-cli generate: %s\n", message.c_str());
    std::fputs("Run 'tessaloom-cli generate --help' for the options.\n", stderr);
    return kExitUsage;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether a file can be created at path, checked without leaving anything behind: the path
// is not a folder, and a probe file can be created in its folder.
bool CanWriteFileAt(const std::string& path, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        reason = "is a folder";
        return false;
    }
    std::string probe = FolderOf(path) + "/.tessaloom-probe-XXXXXX";
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        reason = "its folder does not exist or is not writable";
        return false;
    }
    ::close(fd);
    ::unlink(name.data());
    return true;
}

class CommandEvents final : public RunEvents {
public:
    explicit CommandEvents(cli::TerminalLog& log) : log_(log) {}

    void RunFinished(const RunSummary& summary) override {
        std::lock_guard lock(mutex_);
        summary_ = summary;
        finished_ = true;
        changed_.notify_all();
    }
    void ShowMessage(const std::string& text) override {
        log_.Note("提示: " + cli::TerminalText(text));
    }
    void RowFinished() override { changed_.notify_all(); }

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
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    RunSummary summary_;
};

struct GenerateArguments {
    std::string list, out, options, log, remaining;
    bool hasOptions = false, hasLog = false, hasRemaining = false;
    bool append = false, overwrite = false;
};

// Parses the arguments; returns -1 to go on, otherwise the exit code.
int ParseArguments(std::vector<std::string>& args, GenerateArguments& parsed) {
    if (cli::TakeFlag(args, "--help") || cli::TakeFlag(args, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string error;
    if (!cli::ApplyCommonOptions(args, error)) return UsageError(error);
    parsed.append = cli::TakeFlag(args, "--append");
    parsed.overwrite = cli::TakeFlag(args, "--overwrite");
    if (parsed.append && parsed.overwrite) {
        return UsageError("--append and --overwrite exclude each other");
    }
    bool hasList = false, hasOut = false;
    if (!cli::TakeValueOption(args, "--list", parsed.list, hasList, error) ||
        !cli::TakeValueOption(args, "--out", parsed.out, hasOut, error) ||
        !cli::TakeValueOption(args, "--options", parsed.options, parsed.hasOptions, error) ||
        !cli::TakeValueOption(args, "--log", parsed.log, parsed.hasLog, error) ||
        !cli::TakeValueOption(args, "--remaining", parsed.remaining, parsed.hasRemaining, error)) {
        return UsageError(error);
    }
    if (!args.empty()) return UsageError("unknown argument '" + args.front() + "'");
    if (!hasList || parsed.list.empty()) return UsageError("no list file given (--list)");
    if (!hasOut || parsed.out.empty()) return UsageError("no save path given (--out)");
    return -1;
}

}  // namespace

int RunGenerateCommand(std::vector<std::string> args) {
    GenerateArguments arguments;
    if (const int code = ParseArguments(args, arguments); code >= 0) return code;

    const ListFileRead list = ReadListFile(arguments.list);
    if (!list.opened) return UsageError("cannot read the list file '" + arguments.list + "'");
    if (list.content.rows.empty()) {
        return UsageError("the list file '" + arguments.list + "' holds no item rows");
    }
    if (list.content.rows.size() > static_cast<std::size_t>(JobState::kMaxRows)) {
        return UsageError(cli::TerminalText(GenerationJob::TooManyRowsMessage()) + " (" +
                          std::to_string(list.content.rows.size()) + " rows)");
    }
    if (arguments.hasOptions && ::access(arguments.options.c_str(), R_OK) != 0) {
        return UsageError("cannot read the options file '" + arguments.options + "'");
    }
    std::string reason;
    if (!CanWriteFileAt(arguments.out, reason)) {
        return UsageError("cannot write the package at '" + arguments.out + "': " + reason);
    }
    if (arguments.hasRemaining && !CanWriteFileAt(arguments.remaining, reason)) {
        return UsageError("cannot write the remaining list at '" + arguments.remaining +
                          "': " + reason);
    }
    if (arguments.hasLog && !CanWriteFileAt(arguments.log, reason)) {
        return UsageError("cannot write the log at '" + arguments.log + "': " + reason);
    }

    // An existing package is never replaced or added to unasked, and only a package of the
    // layout in force is added to: refused before anything is fetched or written.
    SettingsPage page;
    ProgramOptions program;
    LoadOptions(arguments.hasOptions ? arguments.options : OptionsFilePath(), page, program);
    const ExistingPackage existing = ReadExistingPackage(arguments.out);
    if (existing.kind != PackageFileKind::Missing && !arguments.append && !arguments.overwrite) {
        return Refused("the package '" + arguments.out +
                       "' exists already: --append adds to it, --overwrite replaces it");
    }
    if (arguments.append && !CanAppendTo(existing, program.packageLayout, arguments.out, reason)) {
        return Refused(reason);
    }
    const JournalContent journal = RunJournal::Read(RunJournal::PathFor(arguments.out));
    if (journal.exists && (!journal.readable || journal.layout != program.packageLayout)) {
        return Refused(cli::TerminalText(GenerationJob::JournalMismatchMessage(
            RunJournal::PathFor(arguments.out), journal.layout, program.packageLayout)));
    }

    cli::TerminalLog log;
    if (arguments.hasLog && !log.OpenLogFile(arguments.log)) {
        return UsageError("cannot write the log at '" + arguments.log + "'");
    }

    CredentialList credentials;
    if (LoadPresetInformation(CurrentEndpoints(), credentials) == 0) {
        std::fputs("预定信息 加载失败，请重新启动--\n", stderr);
        return kExitNotWritten;
    }
    FixedSettings settings(page, program);

    ItemList items;
    items.AppendRows(list.content.rows);

    cli::ProgressBar bar(::isatty(STDERR_FILENO) == 1);
    log.SetProgressBar(&bar);
    CommandEvents events(log);
    GenerationJob job(items, log, settings, events, credentials);

    // SIGTERM (a service manager) and SIGHUP (a closed terminal) stop the run as Ctrl-C does.
    interrupts.store(0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[3]{};
    for (int i = 0; i < 3; ++i) ::sigaction(stopSignals[i], &action, &previous[i]);

    int code = kExitNotWritten;
    const StartResult started = job.StartRun(
        arguments.out, arguments.append ? PackageMode::Append : PackageMode::Overwrite);
    if (started == StartResult::CannotAppend || started == StartResult::JournalMismatch) {
        code = kExitUsage;
    }
    int handled = 0;  // signals acted on: 1 stopped with a package, 2 without
    if (started == StartResult::Started) {
        while (!events.WaitFinished(std::chrono::milliseconds(100))) {
            const int seen = interrupts.load();
            if (seen >= 2 && handled == 0) {
                // Two signals before the package was written: the existing package stays as it
                // is, and the journal keeps the rows done.
                log.Note("Stopping without a package; the rows done so far stay in the journal.");
                job.StopRun(StopAnswer::No);
                handled = 2;
            } else if (seen >= 1 && handled == 0) {
                log.Note("Stopping: writing the package of the items done so far.");
                job.StopRun(StopAnswer::Yes);
                handled = 1;
            }
            const RunProgress progress = job.Progress();
            log.ShowProgress(progress.itemTotal, progress.success,
                             progress.finished - progress.success);
        }
        const RunProgress progress = job.Progress();
        log.ShowProgress(progress.itemTotal, progress.success,
                         progress.finished - progress.success);
        log.FinishProgress();

        // Requests still under way end at the time-out at the latest; a further Ctrl-C
        // leaves without waiting for them.
        std::atomic<bool> joined{false};
        std::thread waiter([&job, &joined] {
            job.WaitForWorkers();
            joined = true;
        });
        while (!joined.load()) {
            if (interrupts.load() > std::max(handled, 1)) {
                log.Note("Leaving without waiting for the requests still under way.");
                if (arguments.hasRemaining) WriteListFile(arguments.remaining, items.Rows());
                std::fflush(nullptr);
                std::_Exit(kExitInterrupted);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        waiter.join();
        const RunSummary summary = events.Summary();
        code = summary.packageWritten ? kExitWritten : kExitNotWritten;
        char line[160];
        std::snprintf(line, sizeof line, "Items: %d, written: %d, failed: %d%s", summary.itemTotal,
                      summary.successCount, summary.failureCount,
                      summary.packageWritten ? "" : " (no package written)");
        log.Note(line);
    }
    for (int i = 0; i < 3; ++i) ::sigaction(stopSignals[i], &previous[i], nullptr);
    log.SetProgressBar(nullptr);

    if (arguments.hasRemaining && !WriteListFile(arguments.remaining, items.Rows())) {
        log.Note("cannot write the remaining list at '" + arguments.remaining + "'");
    }
    // The log file is the user's record of the run: one that could not be written whole is
    // said, whatever became of the package.
    if (arguments.hasLog && log.LogFileFailed()) {
        log.Note("the log at '" + arguments.log + "' could not be written whole");
    }
    return code;
}

}  // namespace tessaloom
