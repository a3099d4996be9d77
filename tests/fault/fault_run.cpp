// tessaloom-fault-run: one whole generation run against a sandbox that answers badly on
// purpose (error answers and missing pictures, dropped connections, requests never answered,
// garbage bodies), with description pictures on and a short web time-out. The run must end by
// itself, once; its counters must add up; the package must be whole, every row with its
// layout's column count; the list must have lost exactly the rows of the package; and every
// local picture address in the package must name a file. Prints a summary with the wall time,
// the requests and the peak memory; exits 1 when an invariant is broken, 2 on a usage error.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/credentials.h"
#include "app/endpoints.h"
#include "app/options.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "common/temp_folder.h"
#include "fault/package_check.h"
#include "listing/item_list.h"
#include "listing/list_file.h"
#include "package/generation_job.h"
#include "package/run_journal.h"
#include "support/activity_log.h"
#include "support/gbk_text.h"
#include "web/web_client.h"

// posix_spawn is handed this process's environment, so each started tessaloom-cli sees the same
// variables as this program.
extern char** environ;

namespace {

using namespace tessaloom;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: tessaloom-fault-run [--items N] [--seed S] [--layout 4|5] [--timeout SECONDS]\n"
    "                           [--limit SECONDS] [--keep]\n"
    "                           [--cli PROGRAM [--kills K] [--kill-items M]]\n"
    "\n"
    "Runs one generation of N catalogue items (1 to 1000, default 1000) against an in-process\n"
    "sandbox with 10% error answers (pictures: 404), 5% dropped connections, 5% requests never\n"
    "answered and 5% garbage bodies, description pictures on, the web time-out at SECONDS\n"
    "(default 1). --limit bounds the whole run (default 600 s): a run that has not ended by then\n"
    "counts as hung. --keep leaves the package and pictures in the temporary folder.\n"
    "With --cli, tessaloom-cli generate then runs on M items (default 100) against the same\n"
    "sandbox and is killed (SIGKILL) at random moments K times (default 10), each time started\n"
    "again with the same command; once it ends by itself, its list of what is left is run\n"
    "into the package the same way until nothing is left. The package must hold every item\n"
    "of the list exactly once and every picture it names.\n"
    "Exit codes: 0 every invariant holds, 1 one is broken, 2 usage error.\n";

// The shares of requests the sandbox answers badly, together 25%. The main run and the killed runs
// use the same four.
constexpr double kErrorShare = 0.10;
constexpr double kDropShare = 0.05;
constexpr double kHangShare = 0.05;
constexpr double kGarbageShare = 0.05;

// The defaults match the usage text: 1000 items, seed 1, layout 5, a 1 s time-out, a 600 s limit,
// and 10 kills of a 100-item run.
struct Arguments {
    int items = 1000;
    unsigned seed = 1;
    int layout = 5;
    int timeoutSeconds = 1;
    int limitSeconds = 600;
    bool keep = false;
    std::string cli;
    int kills = 10;
    int killItems = 100;
};

// Takes only a whole decimal number within [low, high]. Empty text, trailing characters ("12x")
// and values strtol cannot hold (errno set) are rejected. For example, "--seed 4294967296" fails
// on the high bound. `value` is written even when the answer is false.
bool ParseInt(const std::string& text, long low, long high, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Returns -1 to go on, otherwise the exit code.
int Parse(int argc, char** argv, Arguments& parsed) {
    // Options that take a value consume the next argument. A repeated option keeps its last value.
    // "--help" returns 0, so main exits with success without running.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (name == "--keep") {
            parsed.keep = true;
            continue;
        }
        // A "--cli" that is the last argument is not taken here; it goes on to the table below, is
        // not found there, and ends as a usage error.
        if (name == "--cli" && i + 1 < argc) {
            parsed.cli = argv[++i];
            continue;
        }
        struct Option {
            const char* name;
            long low, high;
        };
        // The seed's upper bound is the largest 32-bit unsigned value, so the cast to unsigned
        // below keeps it. --kills may be 0, which means the CLI runs without being killed.
        static const Option options[] = {{"--items", 1, 1000},      {"--seed", 0, 4294967295L},
                                         {"--layout", 4, 5},        {"--timeout", 1, 600},
                                         {"--limit", 1, 24 * 3600}, {"--kills", 0, 1000},
                                         {"--kill-items", 1, 1000}};
        const Option* option = nullptr;
        for (const Option& candidate : options) {
            // The names are distinct, so at most one entry matches, even without a break.
            if (name == candidate.name) option = &candidate;
        }
        long value = 0;
        // A missing value, an out-of-range value and an unknown name all give the same message and
        // exit code 2.
        if (option == nullptr || i + 1 >= argc ||
            !ParseInt(argv[i + 1], option->low, option->high, value)) {
            std::fprintf(stderr, "tessaloom-fault-run: bad or unknown argument '%s'\n%s",
                         name.c_str(), kUsage);
            return 2;
        }
        // Skips the value just parsed.
        ++i;
        if (name == "--items") parsed.items = static_cast<int>(value);
        if (name == "--seed") parsed.seed = static_cast<unsigned>(value);
        if (name == "--layout") parsed.layout = static_cast<int>(value);
        if (name == "--timeout") parsed.timeoutSeconds = static_cast<int>(value);
        if (name == "--limit") parsed.limitSeconds = static_cast<int>(value);
        if (name == "--kills") parsed.kills = static_cast<int>(value);
        if (name == "--kill-items") parsed.killItems = static_cast<int>(value);
    }
    return -1;
}

// Collects broken invariants instead of stopping at the first, so one run reports every one it
// breaks. Broken() decides the exit code.
class Verdict {
public:
    void Check(bool holds, const std::string& what) {
        if (holds) return;
        ++broken_;
        std::printf("BROKEN: %s\n", what.c_str());
    }
    int Broken() const { return broken_; }

private:
    int broken_ = 0;
};

// Every "file://<folder>/..." address in the package text, up to the quote that ends it.
std::vector<std::string> LocalAddresses(const std::string& text, const std::string& folderGbk) {
    std::vector<std::string> paths;
    // The folder has to be given in GBK by the caller, because it is matched byte for byte against
    // the package text.
    const std::string prefix = "file://" + folderGbk + "/";
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + prefix.size())) {
        const std::size_t start = at + 7;
        const std::size_t end = text.find('"', start);
        // An address without a closing quote ends the search; any address after it is not
        // collected.
        if (end == std::string::npos) break;
        paths.push_back(text.substr(start, end - start));
    }
    return paths;
}

// Runs the program with its arguments, standard output and error to `logPath`; returns its
// pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath) {
    // argv needs non-const char*, so it points into a copy that lives until posix_spawn has
    // returned.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened for appending, so each restart of the program adds to the same log file.
    // The file actions run in order: the open comes first, then the dup2.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error goes to the same open file as standard output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a path to the program.
    const int error = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    return error == 0 ? pid : -1;
}

// The command line program, killed at random moments and started again with the same
// command, then run on what is left until nothing is: the package holds every item of the
// list exactly once, and every picture it names.
void KillAndResume(const Arguments& arguments, const fs::path& folder, Verdict& verdict) {
    // A sandbox of its own with the same faults and some latency, so that a run takes long
    // enough to be killed in its middle.
    sandbox::SandboxOptions sandboxOptions = testsupport::SandboxDefaults();
    // This uses a seed other than the main run's. The catalogue size is the number of items the
    // killed runs work on.
    sandboxOptions.seed = arguments.seed + 1;
    sandboxOptions.itemCount = arguments.killItems;
    sandboxOptions.latencyMs = 10;
    sandboxOptions.errorShare = kErrorShare;
    sandboxOptions.dropShare = kDropShare;
    sandboxOptions.hangShare = kHangShare;
    sandboxOptions.garbageShare = kGarbageShare;
    // One second above the client's time-out, so the client gives up first, as in the main run.
    sandboxOptions.hangLimitSeconds = arguments.timeoutSeconds + 1;
    const auto started = testsupport::StartSandbox(sandboxOptions);
    if (!started) {
        verdict.Check(false, "killed runs: the sandbox did not start");
        return;
    }
    const sandbox::SandboxServer& server = *started;
    const fs::path work = folder / "killed";
    fs::create_directories(work / "home");
    const std::string savePath = (work / "pkg.csv").string();
    SettingsPage page;
    page.selectedLayout = arguments.layout == 4 ? PackageLayout::Version4 : PackageLayout::Version5;
    page.downloadDescriptionPictures.checked = true;
    page.failurePolicyIndex = 1;
    ProgramOptions program;
    const std::string options = (work / "options.ini").string();
    // The CLI reads this file through --options. A failed save is reported, but the runs still go
    // on.
    verdict.Check(SaveOptions(options, page, program) == SaveOptionsResult::Saved,
                  "the options file of the killed runs");
    std::vector<ItemRow> rows;
    std::set<std::string> listed;
    const auto& items = server.Catalog().Items();
    // Walks the catalogue from its end and takes at most killItems items. `i-- > 0` stops after
    // index 0. For example, with 100 catalogue items and killItems 100, all 100 are taken, the
    // last item first.
    for (std::size_t i = items.size();
         i-- > 0 && static_cast<int>(rows.size()) < arguments.killItems;) {
        rows.push_back({items[i].title, items[i].price, "", items[i].id});
        listed.insert(items[i].id);
    }
    // Not const, because each drain round below points it at a copy of what was left.
    std::string list = (work / "list.txt").string();
    WriteListFile(list, rows);
    const std::string left = (work / "left.txt").string();
    const std::string log = (work / "cli.txt").string();

    // A run is killed once it has recorded 1 to 4 more rows in its journal, a random moment
    // up to 150 ms later: every kill lands in the middle of a run, and every run gets on.
    std::mt19937 random(arguments.seed);
    std::uniform_int_distribution<int> moreRows(1, 4);
    std::uniform_int_distribution<int> moment(0, 150);
    // Polled from disk to tell how far the current run has got before it is killed.
    const std::string journalPath = RunJournal::PathFor(savePath);
    int kills = 0, ended = 0, runs = 0, resumedRows = 0;
    // The line of the activity log counted in resumedRows, the runs that took rows over from the
    // journal.
    const std::string takenOver = Gbk(" 个宝贝已完成，不再下载】");
    const auto start = Clock::now();
    // At most kills + 20 starts: one per kill, plus up to 20 runs that end by themselves and drain
    // what is left. If more are needed, the loop ends and the package checks below fail.
    for (; runs < arguments.kills + 20; ++runs) {
        std::vector<std::string> args = {arguments.cli,
                                         "generate",
                                         "--list",
                                         list,
                                         "--out",
                                         savePath,
                                         "--append",
                                         "--options",
                                         options,
                                         "--remaining",
                                         left,
                                         "--home",
                                         (work / "home").string(),
                                         "--config-base",
                                         server.BaseAddress(),
                                         "--gateway-host",
                                         server.HostPort(),
                                         "--proxy-host",
                                         server.HostPort(),
                                         "--mall-host",
                                         "mall.example",
                                         "--timeout",
                                         std::to_string(arguments.timeoutSeconds),
                                         "--log",
                                         (work / "activity.txt").string()};
        const pid_t pid = Spawn(args, log);
        if (pid < 0) {
            verdict.Check(false, "tessaloom-cli could not be started: " + arguments.cli);
            return;
        }
        int status = 0;
        if (kills < arguments.kills) {
            // The target is the journal's current row count plus a draw of 1 to 4. For example, 7
            // rows and a draw of 3 means waiting until the journal holds 10.
            const std::size_t target = RunJournal::Read(journalPath).rows.size() +
                                       static_cast<std::size_t>(moreRows(random));
            const auto limit = Clock::now() + std::chrono::seconds(arguments.limitSeconds);
            // The wait also ends when the child exits by itself (waitpid reaps it and fills
            // status) or when the limit passes.
            while (Clock::now() < limit && ::waitpid(pid, &status, WNOHANG) == 0 &&
                   RunJournal::Read(journalPath).rows.size() < target) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A further wait of 0 to 150 ms, so the kill does not always land right after a
            // journal write.
            const auto deadline = Clock::now() + std::chrono::milliseconds(moment(random));
            while (Clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // A nonzero return means the child has ended. It may have been reaped here or in a
            // wait above; either way status was filled by the call that reaped it. Such a run
            // counts as ended, not killed.
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++kills;
                // `list` is unchanged, so the same command runs again. --append and the journal
                // let it continue where the killed run stopped.
                continue;  // the same command again
            }
        } else {
            // Once the kills are done, each run gets the whole limit. A run still going then is
            // killed, and the loop stops with a broken invariant.
            const auto deadline = Clock::now() + std::chrono::seconds(arguments.limitSeconds);
            while (Clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                verdict.Check(false, "a resumed run did not end within the limit");
                break;
            }
        }
        ++ended;
        std::string activity;
        ReadWholeFile((work / "activity.txt").string(), activity);
        // Counts each ended run whose activity log holds the journal line, at most once per run.
        resumedRows += activity.find(takenOver) != std::string::npos;
        // Removed, so the next run's log is read on its own.
        fs::remove(work / "activity.txt");
        // Exit codes 1 and 2 count as a run that ended without its package. Any other exit code
        // passes; death by a signal fails, because WIFEXITED is false.
        verdict.Check(WIFEXITED(status) && WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 2,
                      "a run ended without its package, status " + std::to_string(status));
        // What is left goes into the same package until nothing is.
        const ListFileRead rest = ReadListFile(left);
        // An unreadable or empty list of what is left ends the loop: nothing remains to run.
        if (!rest.opened || rest.content.rows.empty()) break;
        // The next run reads a per-round copy (list-<runs>.txt), because the next run writes its
        // own --remaining output to left.txt.
        list = (work / ("list-" + std::to_string(runs) + ".txt")).string();
        fs::copy_file(left, list, fs::copy_options::overwrite_existing);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::string text;
    ReadWholeFile(savePath, text);
    const fault::PackageCheck check = fault::CheckPackageText(text, page.selectedLayout);
    // Every listed item must be in the package, so the expected row count is the size of the list,
    // not a success count.
    verdict.Check(check.Sound(static_cast<int>(listed.size())),
                  "killed runs: package: " + check.Problem(static_cast<int>(listed.size())));
    verdict.Check(check.idSet == listed, "killed runs: the package does not hold the list's items");
    int missing = 0;
    for (const std::string& name : check.pictureNames) {
        // Each picture named in the picture column needs a .tbi file in the pkg folder below the
        // work folder.
        missing += !fs::exists(work / "pkg" / (name + ".tbi"));
    }
    const std::string folderGbk = Utf8ToGbk((work / "pkg").string());
    const std::vector<std::string> addresses = LocalAddresses(text, folderGbk);
    for (const std::string& path : addresses) missing += !fs::exists(GbkToUtf8(path));
    verdict.Check(missing == 0,
                  "killed runs: " + std::to_string(missing) + " pictures named without a file");
    // A series that ended with nothing left must not leave its journal behind.
    verdict.Check(!fs::exists(RunJournal::PathFor(savePath)), "killed runs: the journal is left");
    int temporary = 0;
    std::error_code error;
    // Iteration errors stop the count instead of throwing. Unlike the main run's count, folders
    // whose names match are counted too.
    for (auto it = fs::recursive_directory_iterator(work, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        temporary +=
            name.find(".tmp-") != std::string::npos || name.find(".part-") != std::string::npos;
    }
    verdict.Check(temporary == 0,
                  "killed runs: " + std::to_string(temporary) + " temporary files left");
    // Fewer kills than asked happen when runs end before they can be killed, or when the loop
    // stops early.
    verdict.Check(kills == arguments.kills,
                  "killed runs: only " + std::to_string(kills) + " kills");
    std::printf(
        "killed runs: %d items, %d kills, %d runs that ended (%d taking journal rows over), "
        "%.1f s; package: %d rows, %zu distinct items, %zu pictures named, %d missing, "
        "%d temporary files\n",
        arguments.killItems, kills, ended, resumedRows, wall, check.rows, check.idSet.size(),
        check.pictureNames.size() + addresses.size(), missing, temporary);
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes. The figure includes the
// sandbox, which runs in this process.
double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come, also in a pipe
    // Parse returns -1 to go on, 0 after --help, and 2 on a usage error.
    if (const int code = Parse(argc, argv, arguments); code >= 0) return code;
    // Called once, before the sandbox starts and before any request is made.
    InitWebGlobal();

    sandbox::SandboxOptions options = testsupport::SandboxDefaults();
    options.seed = arguments.seed;
    options.itemCount = arguments.items;
    options.errorShare = kErrorShare;
    options.dropShare = kDropShare;
    options.hangShare = kHangShare;
    options.garbageShare = kGarbageShare;
    // The client gives up first; the sandbox frees the request's thread soon after.
    options.hangLimitSeconds = arguments.timeoutSeconds + 1;
    const auto started = testsupport::StartSandbox(options);
    if (!started) {
        std::fputs("tessaloom-fault-run: the sandbox did not start\n", stderr);
        return 1;
    }
    const sandbox::SandboxServer& server = *started;
    // The endpoints point at the sandbox's port, chosen at run time. The mall host is replaced
    // with "mall.example", the same host the killed runs give the CLI.
    Endpoints endpoints = testsupport::SandboxEndpoints(server, arguments.timeoutSeconds);
    endpoints.mallHost = "mall.example";
    // Set for the whole process before LoadPresetInformation reads CurrentEndpoints() below.
    SetCurrentEndpoints(endpoints);

    std::printf("tessaloom-fault-run: %d items, %d.X layout, seed %u, time-out %d s\n",
                arguments.items, arguments.layout, arguments.seed, arguments.timeoutSeconds);
    std::printf(
        "faults: %.0f%% error answers (pictures 404), %.0f%% dropped connections, "
        "%.0f%% never answered, %.0f%% garbage bodies\n",
        kErrorShare * 100, kDropShare * 100, kHangShare * 100, kGarbageShare * 100);
    std::fflush(stdout);

    Verdict verdict;
    CredentialList credentials;
    // Credentials come from the sandbox's preset document. Without any, the run cannot start, so
    // the program ends right after reporting this.
    verdict.Check(LoadPresetInformation(CurrentEndpoints(), credentials) > 0,
                  "no credential from the preset document");
    if (credentials.empty()) return 1;

    testsupport::TempFolder temp;
    if (temp.Path().empty()) {
        std::fputs("tessaloom-fault-run: no temporary folder could be made\n", stderr);
        return 1;
    }
    const fs::path folder = temp.Path();
    const std::string savePath = (folder / "pkg.csv").string();

    const PackageLayout layout =
        arguments.layout == 4 ? PackageLayout::Version4 : PackageLayout::Version5;
    SettingsPage page;
    page.selectedLayout = layout;
    // Description pictures are on, and failed pictures use the Delete policy, with the chosen
    // layout.
    FixedSettings settings(page, ProgramOptions{PictureMode::AllDescriptionPictures,
                                                PictureFailurePolicy::Delete, layout});
    ItemList list;
    std::set<std::string> listed;
    // The list holds the first `items` catalogue items in order. `listed` keeps their ids to
    // compare with the package and with what is left.
    for (const auto& item : server.Catalog().Items()) {
        list.AppendRow({item.title, item.price, "", item.id});
        listed.insert(item.id);
        if (static_cast<int>(list.RowCount()) == arguments.items) break;
    }
    // Counts the lines and the per-row completion lines without keeping them.
    testsupport::CountingLog log(Gbk(" 个宝贝 下载完成！\r\n"));
    testsupport::RecordingEvents events;
    GenerationJob job(list, log, settings, events, credentials);

    const auto start = Clock::now();
    // Read after the preset document was loaded, so only the run's own requests are counted.
    const std::uint64_t requestsBefore = server.RequestCount();
    // StartRun returns once the run is going; the run's end is seen through the events.
    if (job.StartRun(savePath) != StartResult::Started) {
        std::puts("BROKEN: the run did not start");
        return 1;
    }
    // Waits for the first RunFinished event, bounded by --limit.
    const bool ended = events.WaitFinished(1, std::chrono::seconds(arguments.limitSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    verdict.Check(ended,
                  "the run did not end within " + std::to_string(arguments.limitSeconds) + " s");
    // A run that did not end is stopped, so its workers can leave.
    if (!ended) job.StopRun(StopAnswer::No);
    // Every worker leaves within one request of the end: bound the wait by the time-out.
    std::atomic<bool> joined{false};
    // WaitForWorkers runs on its own thread, so a wait that never returns can be bounded by
    // polling `joined`.
    std::thread waiter([&] {
        job.WaitForWorkers();
        joined = true;
    });
    // The bound is four time-outs plus 10 s; for example, a 1 s time-out gives 14 s.
    const auto joinDeadline =
        Clock::now() + std::chrono::seconds(arguments.timeoutSeconds * 4 + 10);
    while (!joined && Clock::now() < joinDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!joined) {
        std::puts("BROKEN: workers still running after the end of the run");
        std::fflush(stdout);
        // _Exit ends the process without running destructors. Destroying the still-joinable waiter
        // thread would terminate the program instead.
        std::_Exit(1);
    }
    waiter.join();
    const std::uint64_t requests = server.RequestCount() - requestsBefore;

    const std::vector<RunSummary> summaries = events.Summaries();
    // RunFinished must come exactly once, not zero or several times.
    verdict.Check(summaries.size() == 1,
                  "RunFinished came " + std::to_string(summaries.size()) + " times");
    RunSummary summary;
    // Without any summary, a default one is used, so the checks below fail instead of reading a
    // missing element.
    if (!summaries.empty()) summary = summaries.front();
    verdict.Check(summary.ending == RunEnding::Finished, "the run did not end through its workers");
    verdict.Check(summary.packageWritten, "the package was not written");
    verdict.Check(summary.itemTotal == arguments.items,
                  "item total " + std::to_string(summary.itemTotal));
    verdict.Check(summary.successCount + summary.failureCount == summary.itemTotal,
                  "success + failure != total");
    verdict.Check(events.RowsFinished() == summary.itemTotal,
                  std::to_string(events.RowsFinished()) + " rows finished of " +
                      std::to_string(summary.itemTotal));
    // The completion lines counted by CountingLog must equal the item total: one per row.
    verdict.Check(log.LinesWithEnding() == summary.itemTotal,
                  std::to_string(log.LinesWithEnding()) + " row completion lines");
    // Every message event counts as a broken invariant and is printed, converted from GBK.
    for (const std::string& message : events.Messages()) {
        verdict.Check(false, "message: " + GbkToUtf8(message));
    }

    std::printf("items %d  success %d  failure %d  (success + failure %s total)\n",
                summary.itemTotal, summary.successCount, summary.failureCount,
                summary.successCount + summary.failureCount == summary.itemTotal ? "=" : "!=");
    std::printf(
        "requests %llu  wall %.1f s  peak RSS %.1f MB (sandbox in the same process)  "
        "log lines %ld\n",
        static_cast<unsigned long long>(requests), wall, PeakRssMegabytes(), log.Lines());

    // The package.
    std::string text;
    ReadWholeFile(savePath, text);
    const fault::PackageCheck check = fault::CheckPackageText(text, layout);
    verdict.Check(!text.empty(), "the package cannot be read");
    // The package rows must equal the successes; failed items leave no row.
    verdict.Check(check.Sound(summary.successCount),
                  "package: " + check.Problem(summary.successCount));
    int foreign = 0;
    // A package id that is not in the list counts as foreign.
    for (const std::string& id : check.idSet) foreign += listed.count(id) == 0;
    verdict.Check(foreign == 0, std::to_string(foreign) + " package rows name no listed item");
    std::printf(
        "package: %d header lines + %d rows, %d with a column count other than %d, "
        "%zu distinct item numbers, %s\n",
        check.headerLines, check.rows, check.badRows, fault::LayoutColumnCount(layout),
        check.idSet.size(), check.whole ? "ends with a whole record" : "CUT OFF");

    // The list: exactly the package's rows left it.
    std::set<std::string> left;
    // `left` is what the list still holds after the run. `expected` is the listed ids minus the
    // package's.
    for (const ItemRow& row : list.Rows()) left.insert(row.id);
    std::set<std::string> expected;
    for (const std::string& id : listed) {
        if (!check.idSet.count(id)) expected.insert(id);
    }
    verdict.Check(left == expected, "the list does not hold exactly the rows not in the package");
    // No row may stay selected after the run.
    verdict.Check(list.SelectedRows().empty(), "rows left selected");
    std::printf("list: %zu rows left, %s\n", left.size(),
                left == expected ? "exactly those not in the package" : "MISMATCH");

    // Pictures: every local address names a file, and no temporary file is left.
    const std::string folderGbk = Utf8ToGbk((folder / "pkg").string());
    const std::vector<std::string> addresses = LocalAddresses(text, folderGbk);
    int missing = 0;
    for (const std::string& path : addresses) missing += !fs::exists(GbkToUtf8(path));
    verdict.Check(missing == 0, std::to_string(missing) + " local picture addresses name no file");
    // Every main and property picture the package names has its file, whatever its download
    // gave.
    int missingTbi = 0;
    for (const std::string& name : check.pictureNames) {
        missingTbi += !fs::exists(folder / "pkg" / (name + ".tbi"));
    }
    verdict.Check(missingTbi == 0,
                  std::to_string(missingTbi) + " pictures of the picture column have no file");
    int files = 0, temporary = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        // Only regular files are counted here, folders are not.
        if (!it->is_regular_file()) continue;
        ++files;
        const std::string name = it->path().filename().string();
        temporary +=
            name.find(".tmp-") != std::string::npos || name.find(".part-") != std::string::npos;
    }
    verdict.Check(temporary == 0, std::to_string(temporary) + " temporary files left");
    std::printf(
        "pictures: %zu local addresses in the package, %d without a file; %zu in the "
        "picture column, %d without a file; %d files, %d temporary\n",
        addresses.size(), missing, check.pictureNames.size(), missingTbi, files, temporary);

    // The killed runs come after the main checks. They work under "killed" in the same temporary
    // folder, against a sandbox of their own.
    if (!arguments.cli.empty()) KillAndResume(arguments, folder, verdict);

    // Keep must come before temp's destructor runs at the end of main, or the folder is removed.
    if (arguments.keep) {
        temp.Keep();
        std::printf("kept: %s\n", folder.string().c_str());
    }
    std::printf("result: %s\n", verdict.Broken() == 0
                                    ? "every invariant holds"
                                    : (std::to_string(verdict.Broken()) + " broken").c_str());
    // Any broken invariant, from the main run or the killed runs, gives exit code 1.
    return verdict.Broken() == 0 ? 0 : 1;
}
