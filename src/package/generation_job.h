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
#include "package/run_start.h"

namespace tessaloom {

class ActivityLog;
class ItemList;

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

    // Whether a run on the package could start now (CheckRunStart with this job's list,
    // layout and state); nothing is shown.
    RunStartCheck CheckStart(const std::string& savePath, PackageMode mode) const;
    // An existing package is replaced (Overwrite) or added to (Append). Rows that the journal
    // of an interrupted run on the same package holds are taken over, and their items are not
    // fetched again. A refusal's message goes to the events' ShowMessage.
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

    // The message of a package that could not be written, with the path and the cause (GBK).
    static std::string WriteFailedMessage(const std::string& savePath, const std::string& cause);
    // A run that made no row leaves the package at the save path as it was.
    static const std::string& NothingWrittenMessage();
    // The log line (without its time) saying how many rows were taken over from the journal.
    static std::string TakenOverLine(std::size_t rows);

private:
    // The steps of StartRun, under the job's lock.
    RunStartCheck CheckStartLocked(const std::string& savePath, PackageMode mode) const;
    // Takes the package's lock for the run; PackageBusy (said) when it cannot.
    StartResult TakePackageLock(const std::string& savePath, PackageLock& lock);
    // Rows without an item number leave the list (logged); the run's context with a job of
    // the rows left.
    std::shared_ptr<RunContext> MakeRun(const std::string& savePath, PackageMode mode,
                                        const std::string& pictureFolder,
                                        std::unique_ptr<PackageLock> lock);
    void StartWorkers(const std::shared_ptr<RunContext>& run);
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
