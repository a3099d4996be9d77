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
    std::string folder = PictureFolder(savePath);
    std::error_code error;
    std::filesystem::path absolute =
        std::filesystem::absolute(platform::FsPath(folder.empty() ? "." : folder), error);
    return platform::WithoutTrailingSeparators(
        error ? folder : platform::Utf8Path(absolute.lexically_normal()));
}

}  // namespace

const std::string& GenerationJob::EmptySavePathMessage() {
    static const std::string text = Gbk("请检查保存的文件名是否正确！");
    return text;
}

const std::string& GenerationJob::TooManyRowsMessage() {
    static const std::string text =
        Gbk("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
    return text;
}

const std::string& GenerationJob::WriteFailedMessage() {
    static const std::string text = Gbk("数据包文件写入失败，请检查保存路径是否可写！");
    return text;
}

std::string GenerationJob::CannotAppendMessage(const std::string& savePath,
                                               const ExistingPackage& file, PackageLayout layout) {
    const std::string path = Utf8ToGbk(savePath);
    if (file.kind == PackageFileKind::Ours) {
        return Gbk("无法追加：数据包 ") + path + Gbk(" 是") + LayoutName(*file.layout) +
               Gbk("格式，当前设置生成") + LayoutName(layout) + Gbk("格式的数据。文件未改动。");
    }
    if (file.kind == PackageFileKind::Unreadable) {
        return Gbk("无法追加：数据包 ") + path + Gbk(" 无法读取。文件未改动。");
    }
    return Gbk("无法追加：") + path + Gbk(" 不是本程序生成的数据包（") + Utf8ToGbk(file.problem) +
           Gbk("）。文件未改动。");
}

std::optional<std::string> GenerationJob::JournalRefusal(const std::string& savePath,
                                                         const JournalContent& journal,
                                                         PackageLayout layout) {
    if (!journal.exists) return std::nullopt;
    const std::string path = Utf8ToGbk(RunJournal::PathFor(savePath));
    const std::string head = Gbk("上次中断的运行留下的记录 ") + path;
    if (!journal.readable) {
        const std::string why =
            journal.problem.empty() ? "" : Gbk("（") + journal.problem + Gbk("）");
        return head + Gbk(" 无法读取") + why + Gbk("：请删除该文件后再生成。");
    }
    if (journal.layout != layout) {
        return head + Gbk(" 是") + LayoutName(*journal.layout) + Gbk("格式，当前设置生成") +
               LayoutName(layout) + Gbk("格式：请改回") + LayoutName(*journal.layout) +
               Gbk("格式完成该数据包，或删除该记录文件。");
    }
    if (journal.version >= 2 && journal.packageName != RunJournal::PackageNameOf(savePath)) {
        return head + Gbk(" 属于另一个数据包（") + Utf8ToGbk(journal.packageName) +
               Gbk("）：请删除该文件后再生成。");
    }
    return std::nullopt;
}

std::string GenerationJob::PackageBusyMessage(const std::string& savePath) {
    return Gbk("数据包 ") + Utf8ToGbk(savePath) +
           Gbk(" 正被另一个运行使用：请等它结束后再生成。文件未改动。");
}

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
        std::lock_guard lock(mutex_);
        if (current_ && running_) {
            current_->job->RequestStop();
            if (current_->picturePool) current_->picturePool->Stop();
        }
    }
    WaitForWorkers();
}

void GenerationJob::SetMallHost(std::string host) {
    std::lock_guard lock(mutex_);
    mallHost_ = std::move(host);
    mallHostSet_ = true;
}

StartResult GenerationJob::StartRun(const std::string& savePath, PackageMode mode) {
    std::lock_guard lock(mutex_);
    if (running_) return StartResult::AlreadyRunning;
    const std::size_t rows = list_.RowCount();
    if (rows == 0) return StartResult::EmptyList;
    if (savePath.empty()) {
        events_.ShowMessage(EmptySavePathMessage());
        return StartResult::EmptySavePath;
    }
    if (rows > static_cast<std::size_t>(JobState::kMaxRows)) {
        events_.ShowMessage(TooManyRowsMessage());
        return StartResult::TooManyRows;
    }
    const PackageLayout layout = settings_.Program().packageLayout;
    if (mode == PackageMode::Append) {
        const ExistingPackage existing = ReadExistingPackage(savePath);
        std::string reason;
        if (!CanAppendTo(existing, layout, savePath, reason)) {
            events_.ShowMessage(CannotAppendMessage(savePath, existing, layout));
            return StartResult::CannotAppend;
        }
    }
    const std::string journalPath = RunJournal::PathFor(savePath);
    const JournalContent journal = RunJournal::Read(journalPath);
    if (const auto refusal = JournalRefusal(savePath, journal, layout)) {
        events_.ShowMessage(*refusal);
        return StartResult::JournalMismatch;
    }
    auto run = std::make_shared<RunContext>(list_, log_, settings_, events_, credentials_);
    std::string lockProblem;
    const PackageLock::Result locked = run->lock.Acquire(savePath, lockProblem);
    if (locked != PackageLock::Result::Locked) {
        events_.ShowMessage(locked == PackageLock::Result::Held
                                ? PackageBusyMessage(savePath)
                                : WriteFailedMessage(PackageLock::PathFor(savePath), lockProblem));
        return StartResult::PackageBusy;
    }
    const std::string pictureFolder = AbsolutePictureFolder(savePath);
    // Temporary files of a killed run: the package's and the list's, and partial pictures.
    RemoveLeftoverTemporaryFiles(platform::FolderOf(savePath), false);
    RemoveLeftoverTemporaryFiles(pictureFolder, true);

    list_.RemoveRowsWithoutId();
    const int left = static_cast<int>(list_.RowCount());
    log_.Append(DateTimeText() + LineRemovedEmptyIds(left));

    run->job = std::make_shared<JobState>(left);
    run->services = services_;
    run->savePath = savePath;
    run->pictureFolder = pictureFolder;
    run->mallHost = mallHostSet_ ? mallHost_ : CurrentEndpoints().mallHost;
    run->mode = mode;
    run->journalPath = journalPath;
    run->journalHeldRows = !journal.rows.empty();
    if (run->services.picturePool) run->picturePool = std::make_unique<DownloadPool>();
    MakeFolders(run->pictureFolder);
    TakeOverJournal(*run, journal, layout);
    // Without a journal the run goes on as before, said once: only a kill would lose its work.
    if (!run->journal.Open(journalPath, layout, journal, RunJournal::PackageNameOf(savePath),
                           ListDigest(list_)) &&
        run->journal.TakeFirstFailure()) {
        run->Log(LineJournalFailed(Utf8ToGbk(journalPath), run->journal.Problem()));
    }

    current_ = run;
    running_ = true;
    started_.push_back(run->job);
    auto finish = [this, run](int thread, int lastRow) { FinishRun(run, thread, lastRow); };
    for (int thread = 1; thread <= JobState::kWorkerCount; ++thread) {
        alive_->fetch_add(1);
        run->job->workers.emplace_back([thread, run, finish, alive = alive_] {
            ItemWorker(thread, run, finish);
            alive->fetch_sub(1);
        });
    }
    return StartResult::Started;
}

std::string GenerationJob::TogglePause() {
    std::lock_guard lock(mutex_);
    const bool pause = pauseCaption_ == PauseText();
    if (current_) {
        current_->job->SetPaused(pause);
        if (current_->picturePool) current_->picturePool->SetPaused(pause);
    }
    pauseCaption_ = pause ? ResumeText() : PauseText();
    return pauseCaption_;
}

std::string GenerationJob::PauseCaption() const {
    std::lock_guard lock(mutex_);
    return pauseCaption_;
}

void GenerationJob::StopRun(StopAnswer answer) {
    if (answer == StopAnswer::Cancel) return;
    if (HaltRun()) EndHaltedRun(answer);
}

bool GenerationJob::HaltRun() {
    std::shared_ptr<RunContext> run;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || !running_ || halted_) return false;
        run = current_;
        if (!run->job->RequestStop()) return false;  // ending through its last worker
        halted_ = true;
    }
    // Queued pictures are dropped and running ones cut off: their items are abandoned.
    if (run->picturePool) run->picturePool->Stop();
    // A worker that appended its row before the stop took effect records its item first, so
    // the items recorded are exactly the package's.
    { std::lock_guard marking(run->rowMarking); }
    return true;
}

void GenerationJob::EndHaltedRun(StopAnswer answer) {
    std::shared_ptr<RunContext> run;
    {
        std::lock_guard lock(mutex_);
        if (!halted_ || !current_) return;
        halted_ = false;
        run = current_;
    }
    if (answer != StopAnswer::Yes) {
        EndRun(run, RunEnding::StoppedDiscarded, std::string());
        return;
    }
    run->job->SetFailureCount();
    EndRun(run, RunEnding::StoppedWithRows, WriteRunPackage(*run));
}

void GenerationJob::FinishRun(const std::shared_ptr<RunContext>& run, int thread, int lastRow) {
    JobState& job = *run->job;
    job.SetFailureCount();
    run->Log(
        LineRunComplete(thread, lastRow, job.ItemTotal(), job.SuccessCount(), job.FailureCount()));
    EndRun(run, RunEnding::Finished, WriteRunPackage(*run));
}

void GenerationJob::TakeOverJournal(RunContext& run, const JournalContent& journal,
                                    PackageLayout layout) {
    if (journal.rows.empty()) return;
    if (journal.version >= 2 && journal.listDigest != ListDigest(list_)) {
        run.Log(LineJournalOfAnotherList());
    }
    const JournalTakeOver takeOver = CheckJournalRows(journal, layout, list_, run.pictureFolder);
    for (const auto& [cause, rows] : takeOver.refused) {
        run.Log(LineJournalRowsRefused(rows, cause));
    }
    if (takeOver.rows.empty()) return;
    std::string adopted;
    for (const JournalRow& row : takeOver.rows) {
        adopted += row.row;
        run.takenOver.insert(row.itemNumber);
        run.packagedItems.insert(TrimBlanks(row.itemNumber));
    }
    run.job->AdoptRows(adopted);
    run.Log(TakenOverLine(takeOver.rows.size()));
}

std::optional<std::string> GenerationJob::WriteRunPackage(RunContext& run) {
    // A run that made no row (and took none over) leaves the package at the save path, or its
    // absence, as it was; the journal stays for the rows it may hold of another list.
    if (run.job->TakePackageRows().empty()) {
        run.Log(LineNothingWritten());
        if (!run.journalHeldRows) {
            run.journal.Close();
            RunJournal::Remove(run.journalPath);
        }
        return NothingWrittenMessage();
    }
    std::string cause;
    if (!WritePackage(*run.job, settings_.Program().packageLayout, run.savePath, log_, run.mode,
                      run.pictureFolder, &cause)) {
        return WriteFailedMessage(run.savePath, cause);
    }
    // The package holds the journal's rows now; after a failed write the journal keeps them.
    run.journal.Close();
    if (const std::string problem = RunJournal::Remove(run.journalPath); !problem.empty()) {
        const std::string line = LineJournalNotRemoved(Utf8ToGbk(run.journalPath), problem);
        run.Log(line);
        events_.ShowMessage(TrimBlanks(line));
    }
    return std::nullopt;
}

void GenerationJob::EndRun(const std::shared_ptr<RunContext>& run, RunEnding ending,
                           const std::optional<std::string>& writeProblem) {
    const bool written = !writeProblem.has_value();
    // The items whose rows the written package holds leave the list, and only those: the
    // list's selection is the user's. After a failed write every row stays for another run.
    if (written) {
        std::lock_guard marking(run->rowMarking);
        list_.RemoveItems(run->packagedItems);
    }
    run->lock.Release();
    if (!written && ending != RunEnding::StoppedDiscarded) events_.ShowMessage(*writeProblem);
    RunSummary summary;
    summary.ending = ending;
    summary.packageWritten = written;
    if (!written && ending != RunEnding::StoppedDiscarded) summary.writeProblem = *writeProblem;
    summary.itemTotal = run->job->ItemTotal();
    summary.successCount = run->job->SuccessCount();
    summary.failureCount = run->job->FailureCount();
    summary.failures = run->failures.Groups();
    summary.itemsWithMissingPictures = run->failures.ItemsWithMissingPictures();
    {
        std::lock_guard lock(mutex_);
        if (current_ == run) {
            running_ = false;
            lastEnding_ = ending;
        }
    }
    events_.RunFinished(summary);
}

bool GenerationJob::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

RunSummary GenerationJob::Summary() const {
    std::lock_guard lock(mutex_);
    RunSummary summary;
    const std::shared_ptr<JobState> job = current_ ? current_->job : empty_;
    summary.ending = lastEnding_;
    summary.itemTotal = job->ItemTotal();
    summary.successCount = job->SuccessCount();
    summary.failureCount = job->FailureCount();
    if (current_) {
        summary.failures = current_->failures.Groups();
        summary.itemsWithMissingPictures = current_->failures.ItemsWithMissingPictures();
    }
    return summary;
}

RunProgress GenerationJob::Progress() const {
    std::lock_guard lock(mutex_);
    RunProgress progress;
    if (!current_) return progress;
    progress.itemTotal = current_->job->ItemTotal();
    progress.finished = current_->rowsFinished.load(std::memory_order_relaxed);
    progress.success = current_->job->SuccessCount();
    return progress;
}

std::shared_ptr<JobState> GenerationJob::CurrentJob() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->job : empty_;
}

int GenerationJob::LiveWorkers() const { return alive_->load(); }

void GenerationJob::WaitForWorkers() {
    std::vector<std::shared_ptr<JobState>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(started_);
    }
    for (const auto& job : jobs) {
        for (std::thread& worker : job->workers) {
            if (worker.joinable()) worker.join();
        }
    }
}

}  // namespace tessaloom
