#include "package/run_context.h"

#include "app/time_text.h"
#include "package/log_lines.h"
#include "support/activity_log.h"
#include "support/gbk_text.h"
#include "support/md5.h"

namespace tessaloom {
namespace {

// The answers on their way held at once: with the picture store taking each answer as it ends,
// this bounds only the transfers that are running (see PictureStore for the run's bound).
DownloadLimits PoolLimits() {
    DownloadLimits limits;
    limits.heldBytes = std::size_t{64} << 20;
    return limits;
}

}  // namespace

std::string PictureNames::Claim(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string name = Md5Hex(text);
    for (int n = 2; !taken_.insert(name).second; ++n) {
        name = Md5Hex(text + "#" + std::to_string(n));
    }
    return name;
}

RunContext::RunContext(ItemList& list, ActivityLog& log, const LiveSettings& settings,
                       RunEvents& events, const CredentialList& credentials, RunSetup setup)
    : list_(list),
      log_(log),
      settings_(settings),
      events_(events),
      credentials_(credentials),
      job_(std::move(setup.job)),
      services_(std::move(setup.services)),
      savePath_(std::move(setup.savePath)),
      pictureFolder_(std::move(setup.pictureFolder)),
      mallHost_(std::move(setup.mallHost)),
      mode_(setup.mode),
      journalPath_(savePath_.empty() ? std::string() : RunJournal::PathFor(savePath_)),
      lock_(std::move(setup.lock)),
      picturePool_(services_.picturePool ? std::make_unique<DownloadPool>(PoolLimits()) : nullptr),
      pictureStore_(picturePool_ ? std::make_unique<PictureStore>(
                                       *picturePool_,
                                       savePath_.empty() ? std::string()
                                                         : PictureStore::SpillFolderFor(savePath_),
                                       services_.pacing)
                                 : nullptr),
      rests_(credentials.size()) {}

void RunContext::OpenJournal(const JournalContent& content, PackageLayout layout,
                             const std::string& listDigest) {
    journalHeldRows_ = !content.rows.empty();
    if (!journal_.Open(journalPath_, layout, content, RunJournal::PackageNameOf(savePath_),
                       listDigest)) {
        Log(LineJournalFailed(Utf8ToGbk(journalPath_), journal_.Problem()));
    }
}

void RunContext::AdoptJournalRows(const std::vector<JournalRow>& rows) {
    std::string adopted;
    {
        std::lock_guard marking(rowMarking_);
        for (const JournalRow& row : rows) {
            adopted += row.row;
            takenOver_.insert(row.itemNumber);
            packagedItems_.insert(TrimBlanks(row.itemNumber));
        }
    }
    job_->AdoptRows(adopted);
}

std::string RunContext::ListCell(std::size_t index, ItemColumn column) const {
    return list_.GetCell(index, column);
}

bool RunContext::TakenOver(const std::string& itemNumber) const {
    return takenOver_.count(itemNumber) != 0;
}

std::vector<std::string> RunContext::TakenOverItems() const {
    return {takenOver_.begin(), takenOver_.end()};
}

void RunContext::StartItem(int thread, int row, const std::string& itemNumber,
                           const std::string& name) {
    Log(LineItemStart(thread, row, job_->ItemTotal(), name));
    events_.ItemStarted(row, itemNumber);
}

void RunContext::FinishTakenOverRow(int row, const std::string& itemNumber) {
    if (job_->CountTakenOverRow()) events_.ItemWritten({row, itemNumber, 0, true});
    FinishRow();
}

RowMarking RunContext::MarkRowDone(const FinishedRow& row, FailureCause& failure) {
    {
        std::lock_guard marking(rowMarking_);
        // A row that arrives after a confirmed stop is neither in the package nor in the
        // journal, so its item is not recorded as packaged. The journal records the row under
        // the job lock, so that a stop finds the two holding the same rows; a row it cannot
        // record is not written either, and its item fails with the cause, so that a full
        // disk is never passed over in silence.
        JournalWrite recorded;
        const bool appended = job_->AppendPackageRow(row.text, [&] {
            recorded = journal_.Append(row.itemNumber, row.text);
            return recorded.status != JournalWriteStatus::Failed;
        });
        if (recorded.status == JournalWriteStatus::Failed) {
            failure = JournalWriteCause(journalPath_, recorded.problem);
            return RowMarking::NotRecorded;
        }
        if (!appended) return RowMarking::Stopped;
        packagedItems_.insert(TrimBlanks(row.itemNumber));
        if (row.missingPictures > 0) {
            failures_.AddMissingPictures();
            Log(LineItemWrittenWithoutPictures(row.thread, row.row, job_->ItemTotal(),
                                               row.missingPictures));
        }
    }
    events_.ItemWritten({row.row, row.itemNumber, row.missingPictures, false, row.missing});
    return RowMarking::Written;
}

void RunContext::RecordFailure(int thread, int row, const std::string& itemNumber,
                               const FailureCause& cause) {
    Log(LineItemFailed(thread, row, job_->ItemTotal(), itemNumber, cause.text));
    failures_.Add(cause, itemNumber);
    events_.ItemFailed({row, itemNumber, cause});
}

void RunContext::FinishRow() {
    rowsFinished_.fetch_add(1, std::memory_order_relaxed);
    events_.RowFinished();
}

void RunContext::Log(const std::string& line) const { log_.Append(DateTimeText() + line); }

void RunContext::PauseDownloads(bool paused) {
    if (picturePool_) picturePool_->SetPaused(paused);
}

void RunContext::StopDownloads() {
    if (picturePool_) picturePool_->Stop();
}

void RunContext::CloseDownloads() {
    if (pictureStore_) pictureStore_->Close();
}

void RunContext::SettleRowMarking() { std::lock_guard marking(rowMarking_); }

void RunContext::RemovePackagedItemsFromList() {
    std::lock_guard marking(rowMarking_);
    list_.RemoveItems(packagedItems_);
}

std::string RunContext::RemoveJournal() {
    journal_.Close();
    return RunJournal::Remove(journalPath_);
}

void RunContext::ReleaseLock() {
    if (lock_) lock_->Release();
}

WorkerState::WorkerState() {
    // The address may begin "http://", "https://" or "//" (the item page's own scheme).
    pictureTagMatcher.Create("<IMG .*?\"(?:https?:)?//(.*?)\".*?>");
    backgroundMatcher.Create("background=\"\"(?:https?:)?//(.*?)\"\"");
    characterMatcher.Create("([\\u4e00-\\u9fa5])");
}

}  // namespace tessaloom
