/*
 * Drives one package-generation run at a time from start to end. StartRun checks the request and
 * takes the package's lock under the job's mutex. It then clears the leftover temporary files,
 * builds a RunContext, takes over the interrupted run's journal rows and starts the worker
 * threads, each handed FinishRun to call at the end. A stop goes through HaltRun and then
 * EndHaltedRun. Both that path and FinishRun end in EndRun, which writes the package, takes the
 * packaged items off the list, releases the lock and reports the summary. current_, running_,
 * halted_ and pauseCaption_ change only under mutex_, while alive_ is counted by the worker
 * threads themselves and started_ keeps each run's workers until WaitForWorkers joins them.
 */
#include "package/generation_job.h"

#include <filesystem>

#include "app/endpoints.h"
#include "app/save_path.h"
#include "app/time_text.h"
#include "listing/item_list.h"
#include "package/item_worker.h"
#include "package/journal_takeover.h"
#include "package/log_lines.h"
#include "package/package_writer.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/activity_log.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Built once, on first use; TogglePause decides the direction by comparing the caption's GBK bytes
// with this text.
const std::string& PauseText() {
    static const std::string text = Gbk("暂停");
    return text;
}

const std::string& ResumeText() {
    static const std::string text = Gbk("继续");
    return text;
}

// The picture folder as an absolute path without a trailing separator: the local addresses
// written into descriptions must name the files wherever the package is opened from.
std::string AbsolutePictureFolder(const std::string& savePath) {
    // When absolute() fails, the folder is used as PictureFolder gave it, possibly relative.
    std::string folder = PictureFolder(savePath);
    std::error_code error;
    std::filesystem::path absolute =
        std::filesystem::absolute(platform::FsPath(folder.empty() ? "." : folder), error);
    return platform::WithoutTrailingSeparators(
        error ? folder : platform::Utf8Path(absolute.lexically_normal()));
}

}  // namespace

std::string GenerationJob::WriteFailedMessage(const std::string& savePath,
                                              const std::string& cause) {
    return Gbk("数据包文件写入失败：") + Utf8ToGbk(savePath) + Gbk("：") + cause;
}

const std::string& GenerationJob::NothingWrittenMessage() {
    static const std::string text = Gbk("没有一个宝贝生成成功：数据包没有写入，原有文件未改动。");
    return text;
}

std::string GenerationJob::TakenOverLine(std::size_t rows) {
    return Gbk("  接续上次中断的运行【") + std::to_string(rows) +
           Gbk(" 个宝贝已完成，不再下载】\r\n");
}

GenerationJob::GenerationJob(ItemList& list, ActivityLog& log, const LiveSettings& settings,
                             RunEvents& events, const CredentialList& credentials,
                             RunServices services)
    : list_(list),
      log_(log),
      settings_(settings),
      events_(events),
      credentials_(credentials),
      services_(std::move(services)),
      pauseCaption_(PauseText()) {}

GenerationJob::~GenerationJob() {
    {
        // Only a run still running is told to stop; the joining comes after the lock is let go,
        // because a worker ending the run through FinishRun and EndRun takes this same mutex.
        std::lock_guard lock(mutex_);
        if (current_ && running_) {
            current_->Job().RequestStop();
            current_->StopDownloads();
        }
    }
    WaitForWorkers();
}

void GenerationJob::SetMallHost(std::string host) {
    std::lock_guard lock(mutex_);
    mallHost_ = std::move(host);
    // Once set, this host is used even if it is empty; otherwise MakeRun falls back to the current
    // endpoints' mall host.
    mallHostSet_ = true;
}

RunStartCheck GenerationJob::CheckStart(const std::string& savePath, PackageMode mode) const {
    std::lock_guard lock(mutex_);
    return CheckStartLocked(savePath, mode);
}

// The caller holds mutex_, so running_ and the list's row count are read together and cannot
// change between the check and the start.
RunStartCheck GenerationJob::CheckStartLocked(const std::string& savePath, PackageMode mode) const {
    RunStartRequest request;
    request.rows = list_.RowCount();
    request.savePath = savePath;
    request.mode = mode;
    request.layout = settings_.Program().packageLayout;
    request.running = running_;
    return CheckRunStart(request);
}

StartResult GenerationJob::StartRun(const std::string& savePath, PackageMode mode) {
    std::lock_guard lock(mutex_);
    const RunStartCheck check = CheckStartLocked(savePath, mode);
    if (!check.Ready()) {
        // A refusal with no reason is returned without any message.
        if (!check.reason.empty()) events_.ShowMessage(check.reason);
        return check.status;
    }
    // The lock lives on the heap so it can move into the run's setup and be released by EndRun
    // when the run ends.
    auto packageLock = std::make_unique<PackageLock>();
    if (const StartResult locked = TakePackageLock(savePath, *packageLock);
        locked != StartResult::Started) {
        return locked;
    }
    const std::string pictureFolder = AbsolutePictureFolder(savePath);
    // Temporary files of a killed run: the package's and the list's, and partial pictures.
    RemoveLeftoverTemporaryFiles(platform::FolderOf(savePath), false);
    RemoveLeftoverTemporaryFiles(pictureFolder, true);
    // MakeRun first drops rows without an item number, so the job is sized to the rows that are
    // left.
    const std::shared_ptr<RunContext> run =
        MakeRun(savePath, mode, pictureFolder, std::move(packageLock));
    MakeFolders(pictureFolder);
    const PackageLayout layout = settings_.Program().packageLayout;
    // The journal content read by the check is taken over before OpenJournal receives it with the
    // list's digest, and before any worker starts.
    TakeOverJournal(*run, check.journal, layout);
    run->OpenJournal(check.journal, layout, ListDigest(list_));
    StartWorkers(run);
    return StartResult::Started;
}

StartResult GenerationJob::TakePackageLock(const std::string& savePath, PackageLock& lock) {
    std::string problem;
    const PackageLock::Result locked = lock.Acquire(savePath, problem);
    if (locked == PackageLock::Result::Locked) return StartResult::Started;
    // Held means another run owns the package; any other failure reports a write failure naming
    // the lock file's path. Both return PackageBusy.
    events_.ShowMessage(locked == PackageLock::Result::Held
                            ? PackageBusyMessage(savePath)
                            : WriteFailedMessage(PackageLock::PathFor(savePath), problem));
    return StartResult::PackageBusy;
}

std::shared_ptr<RunContext> GenerationJob::MakeRun(const std::string& savePath, PackageMode mode,
                                                   const std::string& pictureFolder,
                                                   std::unique_ptr<PackageLock> lock) {
    list_.RemoveRowsWithoutId();
    const int left = static_cast<int>(list_.RowCount());
    log_.Append(DateTimeText() + LineRemovedEmptyIds(left));
    RunSetup setup;
    setup.job = std::make_shared<JobState>(left);
    setup.services = services_;
    setup.savePath = savePath;
    setup.pictureFolder = pictureFolder;
    // StartRun holds mutex_ here, so SetMallHost cannot change the host halfway through this read.
    setup.mallHost = mallHostSet_ ? mallHost_ : CurrentEndpoints().mallHost;
    setup.mode = mode;
    setup.lock = std::move(lock);
    return std::make_shared<RunContext>(list_, log_, settings_, events_, credentials_,
                                        std::move(setup));
}

void GenerationJob::StartWorkers(const std::shared_ptr<RunContext>& run) {
    // Called under mutex_ with running_ set, so a second StartRun is refused until EndRun clears
    // it.
    current_ = run;
    running_ = true;
    started_.push_back(run->SharedJob());
    auto finish = [this, run](int thread, int lastRow) { FinishRun(run, thread, lastRow); };
    for (int thread = 1; thread <= JobState::kWorkerCount; ++thread) {
        // The counter goes up before the thread exists, so LiveWorkers never misses a worker that
        // has not begun yet; each thread holds its own copy of the shared counter.
        alive_->fetch_add(1);
        run->Job().workers.emplace_back([thread, run, finish, alive = alive_] {
            ItemWorker(thread, run, finish);
            alive->fetch_sub(1);
        });
    }
}

std::string GenerationJob::TogglePause() {
    std::lock_guard lock(mutex_);
    // If the caption reads "暂停", the run is paused now and the caption becomes "继续"; the next call
    // reverses both. Without a run, only the caption flips.
    const bool pause = pauseCaption_ == PauseText();
    if (current_) {
        current_->Job().SetPaused(pause);
        current_->PauseDownloads(pause);
    }
    pauseCaption_ = pause ? ResumeText() : PauseText();
    return pauseCaption_;
}

std::string GenerationJob::PauseCaption() const {
    std::lock_guard lock(mutex_);
    return pauseCaption_;
}

void GenerationJob::StopRun(StopAnswer answer) {
    // Cancel leaves the run untouched.
    if (answer == StopAnswer::Cancel) return;
    if (HaltRun()) EndHaltedRun(answer);
}

bool GenerationJob::HaltRun() {
    std::shared_ptr<RunContext> run;
    {
        std::lock_guard lock(mutex_);
        // A second HaltRun before EndHaltedRun returns false and does nothing.
        if (!current_ || !running_ || halted_) return false;
        run = current_;
        if (!run->Job().RequestStop()) return false;  // ending through its last worker
        halted_ = true;
    }
    // Queued pictures are dropped and running ones cut off: their items are abandoned.
    run->StopDownloads();
    // A worker that appended its row before the stop took effect records its item first, so
    // the items recorded are exactly the package's.
    run->SettleRowMarking();
    return true;
}

void GenerationJob::EndHaltedRun(StopAnswer answer) {
    std::shared_ptr<RunContext> run;
    {
        std::lock_guard lock(mutex_);
        // Without a preceding HaltRun, nothing happens.
        if (!halted_ || !current_) return;
        halted_ = false;
        run = current_;
    }
    if (answer != StopAnswer::Yes) {
        // "No" or any answer other than Yes: nothing is written and no message is shown. Because
        // the problem is present, every item stays on the list, but the lock is still released.
        EndRun(run, RunEnding::StoppedDiscarded, std::string());
        return;
    }
    // The failure count is settled before the package is written, as in FinishRun, so the
    // summary's counters match the rows.
    run->Job().SetFailureCount();
    EndRun(run, RunEnding::StoppedWithRows, WriteRunPackage(*run));
}

void GenerationJob::FinishRun(const std::shared_ptr<RunContext>& run, int thread, int lastRow) {
    JobState& job = run->Job();
    job.SetFailureCount();
    run->Log(
        LineRunComplete(thread, lastRow, job.ItemTotal(), job.SuccessCount(), job.FailureCount()));
    EndRun(run, RunEnding::Finished, WriteRunPackage(*run));
}

void GenerationJob::TakeOverJournal(RunContext& run, const JournalContent& journal,
                                    PackageLayout layout) {
    if (journal.rows.empty()) return;
    // Only journals of version 2 or later carry a list digest. A mismatch is only logged; the rows
    // still go through CheckJournalRows.
    if (journal.version >= 2 && journal.listDigest != ListDigest(list_)) {
        run.Log(LineJournalOfAnotherList());
    }
    const JournalTakeOver takeOver = CheckJournalRows(journal, layout, list_, run.PictureFolder());
    for (const auto& [cause, rows] : takeOver.refused) {
        run.Log(LineJournalRowsRefused(rows, cause));
    }
    if (takeOver.rows.empty()) return;
    run.AdoptJournalRows(takeOver.rows);
    run.Log(TakenOverLine(takeOver.rows.size()));
}

std::optional<std::string> GenerationJob::WriteRunPackage(RunContext& run) {
    // A run that made no row (and took none over) leaves the package at the save path, or its
    // absence, as it was; the journal stays for the rows it may hold of another list.
    if (run.Job().TakePackageRows().empty()) {
        run.Log(LineNothingWritten());
        // A journal that holds rows is kept, so they can be taken over later.
        if (!run.JournalHeldRows()) run.RemoveJournal();
        return NothingWrittenMessage();
    }
    std::string cause;
    if (!WritePackage(run.Job(), settings_.Program().packageLayout, run.SavePath(), log_,
                      run.Mode(), run.PictureFolder(), &cause)) {
        // After a failed write the journal is left in place and keeps its rows.
        return WriteFailedMessage(run.SavePath(), cause);
    }
    // The package holds the journal's rows now; after a failed write the journal keeps them.
    if (const std::string problem = run.RemoveJournal(); !problem.empty()) {
        // A journal that cannot be removed is reported, but the run still counts as written,
        // because the package already holds its rows.
        const std::string line = LineJournalNotRemoved(Utf8ToGbk(run.JournalPath()), problem);
        run.Log(line);
        events_.ShowMessage(TrimBlanks(line));
    }
    return std::nullopt;
}

void GenerationJob::EndRun(const std::shared_ptr<RunContext>& run, RunEnding ending,
                           const std::optional<std::string>& writeProblem) {
    // No returned problem means the package was written.
    const bool written = !writeProblem.has_value();
    run->CloseDownloads();
    // The items whose rows the written package holds leave the list, and only those: the
    // list's selection is the user's. After a failed write every row stays for another run.
    if (written) run->RemovePackagedItemsFromList();
    run->ReleaseLock();
    if (!written && ending != RunEnding::StoppedDiscarded) events_.ShowMessage(*writeProblem);
    RunSummary summary;
    summary.ending = ending;
    summary.packageWritten = written;
    if (!written && ending != RunEnding::StoppedDiscarded) summary.writeProblem = *writeProblem;
    summary.itemTotal = run->Job().ItemTotal();
    summary.successCount = run->Job().SuccessCount();
    summary.failureCount = run->Job().FailureCount();
    summary.failures = run->FailureGroups();
    summary.itemsWithMissingPictures = run->ItemsWithMissingPictures();
    {
        std::lock_guard lock(mutex_);
        // If current_ is no longer this run, its flags are left alone.
        if (current_ == run) {
            running_ = false;
            lastEnding_ = ending;
        }
    }
    // Reported outside the lock, so the receiver may call back into this job.
    events_.RunFinished(summary);
}

bool GenerationJob::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

RunSummary GenerationJob::Summary() const {
    std::lock_guard lock(mutex_);
    RunSummary summary;
    // Before the first run, empty_ gives zero counters.
    const std::shared_ptr<JobState> job = current_ ? current_->SharedJob() : empty_;
    summary.ending = lastEnding_;
    summary.itemTotal = job->ItemTotal();
    summary.successCount = job->SuccessCount();
    summary.failureCount = job->FailureCount();
    if (current_) {
        summary.failures = current_->FailureGroups();
        summary.itemsWithMissingPictures = current_->ItemsWithMissingPictures();
    }
    return summary;
}

RunProgress GenerationJob::Progress() const {
    std::lock_guard lock(mutex_);
    RunProgress progress;
    if (!current_) return progress;
    progress.itemTotal = current_->Job().ItemTotal();
    progress.finished = current_->RowsFinished();
    progress.success = current_->Job().SuccessCount();
    return progress;
}

std::vector<std::string> GenerationJob::TakenOverItems() const {
    std::lock_guard lock(mutex_);
    if (!current_) return {};
    return current_->TakenOverItems();
}

std::shared_ptr<JobState> GenerationJob::CurrentJob() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->SharedJob() : empty_;
}

int GenerationJob::LiveWorkers() const { return alive_->load(); }

void GenerationJob::WaitForWorkers() {
    std::vector<std::shared_ptr<JobState>> jobs;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock and joined outside it, so workers ending a run
        // can still take mutex_. Runs started after the swap are not joined by this call.
        jobs.swap(started_);
    }
    for (const auto& job : jobs) {
        for (std::thread& worker : job->workers) {
            if (worker.joinable()) worker.join();
        }
    }
}

}  // namespace tessaloom
