// A generation run as the capture page drives it: "生成数据包" (StartRun), the pause button
// (TogglePause), "停止" (StopRun with the user's answer), the summary window's values, and
// the end of the run (FinishRun), which the fifth worker to leave runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/credentials.h"
#include "package/job_state.h"
#include "package/package_file.h"
#include "package/run_context.h"
#include "package/run_interfaces.h"
#include "package/run_journal.h"

namespace tessaloom {

class ActivityLog;
class ItemList;

enum class StartResult {
    Started,
    EmptyList,       // nothing happens
    EmptySavePath,   // message "请检查保存的文件名是否正确！"
    TooManyRows,     // message about the 1000-row limit
    AlreadyRunning,  // the button is disabled while a run goes on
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

// The answer to the stop question: 是 / 否 / 取消.
enum class StopAnswer { Yes, No, Cancel };

struct RunProgress {
    int itemTotal = 0;
    int finished = 0;  // claimed rows whose work is done
    int success = 0;
};

class GenerationJob {
public:
    GenerationJob(ItemList& list, ActivityLog& log, const LiveSettings& settings, RunEvents& events,
                  const CredentialList& credentials, RunServices services = ProductionServices());
    // Waits for every worker of every run to leave (at most one request each after a stop).
    ~GenerationJob();
    GenerationJob(const GenerationJob&) = delete;
    GenerationJob& operator=(const GenerationJob&) = delete;

    // The 4.X link column names the mall's item-detail host; by default the current endpoints'.
    void SetMallHost(std::string host);

    // An existing package is replaced (Overwrite) or added to (Append). Rows that the journal
    // of an interrupted run on the same package holds are taken over, and their items are not
    // fetched again.
    StartResult StartRun(const std::string& savePath, PackageMode mode = PackageMode::Overwrite);
    // Returns the pause button's new caption ("暂停" or "继续", GBK).
    std::string TogglePause();
    std::string PauseCaption() const;
    void StopRun(StopAnswer answer);
    // A stop in two steps, for a caller that waits before it decides (a second Ctrl-C means
    // "without a package"): HaltRun stops the workers and cuts off running downloads but
    // writes nothing, and the run stays running until EndHaltedRun ends it with the answer.
    // HaltRun returns false when the run is already ending through its last worker, or there
    // is none.
    bool HaltRun();
    void EndHaltedRun(StopAnswer answer);

    bool Running() const;
    // The counters of the current run (all 0 before the first), as the summary window shows
    // them.
    RunSummary Summary() const;
    RunProgress Progress() const;
    // The item numbers of the current run whose rows were taken over from the journal of an
    // interrupted run (done before any worker reaches them).
    std::vector<std::string> TakenOverItems() const;
    std::shared_ptr<JobState> CurrentJob() const;

    // Joins the workers of every run started so far. Not from a worker thread.
    void WaitForWorkers();
    // Worker threads (of any run) still at work: after a stop, those inside a request.
    int LiveWorkers() const;

    static const std::string& EmptySavePathMessage();
    static const std::string& TooManyRowsMessage();
    static const std::string& WriteFailedMessage();
    // The message of a package that could not be written, with the path and the cause (GBK).
    static std::string WriteFailedMessage(const std::string& savePath, const std::string& cause);
    // A run that made no row leaves the package at the save path as it was.
    static const std::string& NothingWrittenMessage();
    // GBK messages for CannotAppend and JournalMismatch.
    static std::string CannotAppendMessage(const std::string& savePath, const ExistingPackage& file,
                                           PackageLayout layout);
    // Why the journal beside the package keeps a run on it from starting (GBK), or nothing:
    // it is unreadable, of the other layout, or names another package.
    static std::optional<std::string> JournalRefusal(const std::string& savePath,
                                                     const JournalContent& journal,
                                                     PackageLayout layout);
    static std::string PackageBusyMessage(const std::string& savePath);
    // The log line (without its time) saying how many rows were taken over from the journal.
    static std::string TakenOverLine(std::size_t rows);

private:
    void FinishRun(const std::shared_ptr<RunContext>& run, int thread, int lastRow);
    // Writes the run's package in its mode; removes the journal once the package holds its
    // rows. A run without a row writes nothing. Returns why it was not written (GBK), or
    // nothing when it was.
    std::optional<std::string> WriteRunPackage(RunContext& run);
    void EndRun(const std::shared_ptr<RunContext>& run, RunEnding ending,
                const std::optional<std::string>& writeProblem);
    // Takes over the journal's rows that this run may use; logs those it may not, and why.
    void TakeOverJournal(RunContext& run, const JournalContent& journal, PackageLayout layout);

    ItemList& list_;
    ActivityLog& log_;
    const LiveSettings& settings_;
    RunEvents& events_;
    const CredentialList& credentials_;
    RunServices services_;
    std::string mallHost_;
    bool mallHostSet_ = false;

    mutable std::mutex mutex_;
    std::shared_ptr<RunContext> current_;
    std::shared_ptr<JobState> empty_ = std::make_shared<JobState>(0);
    std::vector<std::shared_ptr<JobState>> started_;  // every run whose workers are not joined
    std::shared_ptr<std::atomic<int>> alive_ = std::make_shared<std::atomic<int>>(0);
    bool running_ = false;
    bool halted_ = false;  // HaltRun stopped the current run; EndHaltedRun ends it
    std::string pauseCaption_;
    RunEnding lastEnding_ = RunEnding::Finished;
};

}  // namespace tessaloom
