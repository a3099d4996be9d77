// tessaloom-cli generate: the data package of a list file, as "生成数据包" makes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

const char kUsage[] =
    "usage: tessaloom-cli generate --list LIST.txt --out PACKAGE.csv [--options OPTIONS.ini]\n"
    "                              [--log LOG.txt] [--remaining LEFT.txt] [--home FOLDER]\n"
    "                              [--config-base URL] [--gateway-host HOST] [--proxy-host HOST]\n"
    "                              [--item-host HOST] [--mall-host HOST] [--timeout SECONDS]\n"
    "\n"
    "Generates the data package of the items in a list file: the CSV at --out and the picture\n"
    "folder beside it. Settings come from --options (default: the program folder's\n"
    "options/options.ini). Ctrl-C stops and writes what is done; a second Ctrl-C stops without\n"
    "a package, or leaves without waiting for requests still under way.\n"
    "Exit codes: 0 package written, 1 not written, 2 usage error.\n";

std::atomic<int> interrupts{0};

extern "C" void OnInterrupt(int) { interrupts.fetch_add(1, std::memory_order_relaxed); }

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
};

// Parses the arguments; returns -1 to go on, otherwise the exit code.
int ParseArguments(std::vector<std::string>& args, GenerateArguments& parsed) {
    if (cli::TakeFlag(args, "--help") || cli::TakeFlag(args, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string error;
    if (!cli::ApplyCommonOptions(args, error)) return UsageError(error);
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

    cli::TerminalLog log;
    if (arguments.hasLog && !log.OpenLogFile(arguments.log)) {
        return UsageError("cannot write the log at '" + arguments.log + "'");
    }

    CredentialList credentials;
    if (LoadPresetInformation(CurrentEndpoints(), credentials) == 0) {
        std::fputs("预定信息 加载失败，请重新启动--\n", stderr);
        return kExitNotWritten;
    }
    SettingsPage page;
    ProgramOptions program;
    LoadOptions(arguments.hasOptions ? arguments.options : OptionsFilePath(), page, program);
    FixedSettings settings(page, program);

    ItemList items;
    items.AppendRows(list.content.rows);

    cli::ProgressBar bar(::isatty(STDERR_FILENO) == 1);
    log.SetProgressBar(&bar);
    CommandEvents events(log);
    GenerationJob job(items, log, settings, events, credentials);

    interrupts.store(0);
    struct sigaction action {
    }, previous{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);

    int code = kExitNotWritten;
    if (job.StartRun(arguments.out) == StartResult::Started) {
        int handled = 0;
        while (!events.WaitFinished(std::chrono::milliseconds(100))) {
            const int seen = interrupts.load();
            if (seen >= 1 && handled == 0) {
                log.Note("Stopping: writing the package of the items done so far.");
                job.StopRun(StopAnswer::Yes);
                handled = 1;
            } else if (seen >= 2 && handled == 1) {
                job.StopRun(StopAnswer::No);
                handled = 2;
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
            if (interrupts.load() >= 2) {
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
    ::sigaction(SIGINT, &previous, nullptr);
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
