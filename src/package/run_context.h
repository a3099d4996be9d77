// What the workers of one run share (RunContext) and what each worker owns (WorkerState).
//
// RunContext offers operations, not fields: what is fixed when the run starts is read through
// const getters, and every change of shared state goes through an operation that takes the
// locks it needs itself.
//
// Lock order. A thread that holds one of these locks may take only those after it, never one
// before it:
//   the run's control (GenerationJob) → row marking → the job (JobState) → the journal →
//   the list → the window's listener (RunEvents) → the tally → the log.
// MarkRowDone holds row marking while it takes the job, and the job while the journal records
// the row; then the tally and the log, one at a time. RemovePackagedItemsFromList holds row
// marking while it takes the list; every other operation takes one lock at a time. The picture
// pool, the picture ledger, the picture names, the credential rests, the answer budget and the
// slow-request watch stand outside the order: each takes its own lock (the pool asks the ledger
// under its own, the picture store prefers a download under its own) and calls nothing of the
// run while it holds it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/credentials.h"
#include "listing/item_list.h"
#include "package/credential_rests.h"
#include "package/failure_cause.h"
#include "package/failure_tally.h"
#include "package/item_pictures.h"
#include "package/item_record.h"
#include "package/job_state.h"
#include "package/missing_picture.h"
#include "package/package_file.h"
#include "package/package_lock.h"
#include "package/picture_requests.h"
#include "package/picture_store.h"
#include "package/run_interfaces.h"
#include "package/run_journal.h"
#include "package/slow_requests.h"
#include "support/regex_matcher.h"
#include "support/xml_document.h"
#include "web/answer_budget.h"
#include "web/web_result.h"

namespace tessaloom {

class ActivityLog;

// Main and property picture names are a digest of the millisecond clock, the title and the
// item number; two pictures taken in the same millisecond would get the same name and the
// second would overwrite the first. The run remembers the names it gave out and makes a taken
// one unique.
class PictureNames {
public:
    // Returns the digest of `text`, or of `text` with "#2", "#3", ... appended when that
    // digest was given out already in this run.
    std::string Claim(const std::string& text);

private:
    std::mutex mutex_;
    std::set<std::string> taken_;
};

// What a run is started with; it does not change while the run goes on.
struct RunSetup {
    std::shared_ptr<JobState> job = std::make_shared<JobState>(0);
    RunServices services;
    std::string savePath;       // as given (UTF-8 path)
    std::string pictureFolder;  // absolute UTF-8 path without a trailing "/"
    std::string mallHost;
    PackageMode mode = PackageMode::Overwrite;
    // Held from the start to the end of the run, so that no other run writes this package
    // meanwhile; none for a run that writes no package (tests of one stage).
    std::unique_ptr<PackageLock> lock;
};

// One item whose package row is made, as a worker hands it in.
struct FinishedRow {
    int thread = 0;
    int row = 0;  // 1-based row number of the run
    std::string itemNumber;
    std::string text;                     // the package row
    int missingPictures = 0;              // main and property pictures left out of it
    std::vector<MissingPicture> missing;  // which they are, and why
};

// What became of a finished row: in the package (and the journal), refused because a stop
// was confirmed first, or left out because the journal could not record it (the item fails
// with that cause).
enum class RowMarking { Written, Stopped, NotRecorded };

class RunContext {
public:
    RunContext(ItemList& list, ActivityLog& log, const LiveSettings& settings, RunEvents& events,
               const CredentialList& credentials, RunSetup setup = {});
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // What the run was started with.
    JobState& Job() const { return *job_; }
    const std::shared_ptr<JobState>& SharedJob() const { return job_; }
    const RunServices& Services() const { return services_; }
    const LiveSettings& Settings() const { return settings_; }
    const CredentialList& Credentials() const { return credentials_; }
    const std::string& SavePath() const { return savePath_; }
    const std::string& PictureFolder() const { return pictureFolder_; }
    const std::string& MallHost() const { return mallHost_; }
    PackageMode Mode() const { return mode_; }
    const std::string& JournalPath() const { return journalPath_; }

    // Objects that keep their own lock (see the lock order above).
    PictureNames& PictureNameRegistry() { return pictureNames_; }
    // What the run learned of its picture addresses; it outlives the pool, which asks it.
    PictureRequests& PictureLedger() { return pictureRequests_; }
    // Every picture download of the run goes through it (when the services ask for it);
    // none otherwise.
    DownloadPool* PicturePool() const { return picturePool_.get(); }
    // The run's picture answers, each address downloaded once; there is one with the pool.
    PictureStore* PictureAnswers() const { return pictureStore_.get(); }
    CredentialRests& Rests() { return rests_; }
    // The item answers held at once: each worker's current one, from its first byte until the
    // worker asks for the next.
    AnswerBudget& Answers() { return answerBudget_; }
    // Requests the workers wait for, logged when slow.
    SlowRequests& SlowWatch() { return slowRequests_; }

    // Window thread, before the workers start.
    // Opens the journal beside the package (`content` as the start's check read it); without
    // one the run goes on as before, said once in the log: only a kill would lose its work.
    void OpenJournal(const JournalContent& content, PackageLayout layout,
                     const std::string& listDigest);
    // The journal's rows this run takes over: their items are done without a request, and
    // their rows go in front of the package's.
    void AdoptJournalRows(const std::vector<JournalRow>& rows);

    // Workers.
    // The cell of the list's row at `index` (0-based).
    std::string ListCell(std::size_t index, ItemColumn column) const;
    // Whether an interrupted run's journal held the item's row (taken over at the start).
    bool TakenOver(const std::string& itemNumber) const;
    // Every item taken over (set at the start, before any worker runs).
    std::vector<std::string> TakenOverItems() const;
    // A claimed row's item is fetched: its opening line, then the listener.
    void StartItem(int thread, int row, const std::string& itemNumber, const std::string& name);
    // A claimed row whose item was taken over from the journal is done without a request.
    void FinishTakenOverRow(int row, const std::string& itemNumber);
    // Marks the row done: appends it to the package and records it in the journal, under row
    // marking, so that a confirmed stop finds exactly the items the package holds. When the
    // journal cannot record it, nothing is appended and `failure` receives the cause.
    RowMarking MarkRowDone(const FinishedRow& row, FailureCause& failure);
    // A claimed row failed: its line, the tally, the listener.
    void RecordFailure(int thread, int row, const std::string& itemNumber,
                       const FailureCause& cause);
    // A claimed row's work is done, with or without a package row.
    void FinishRow();
    // Appends DateTimeText() followed by the line.
    void Log(const std::string& line) const;

    // The window thread (pause and stop) and the end of the run.
    void PauseDownloads(bool paused);
    // Queued pictures are dropped and running ones cut off.
    void StopDownloads();
    // The end of the run, however it ended: the picture store lets its pictures go and removes
    // its spill folder.
    void CloseDownloads();
    // Waits until no worker is between appending its row and recording its item: called after
    // a confirmed stop, so that the items recorded are exactly those whose rows the package
    // holds.
    void SettleRowMarking();
    // The items whose rows the written package holds leave the list, and only those: the
    // list's selection is the user's and says nothing about what is done.
    void RemovePackagedItemsFromList();
    // Whether the journal held rows when the run started.
    bool JournalHeldRows() const { return journalHeldRows_; }
    // Closes and removes the journal; empty when it is gone, else what happened (GBK).
    std::string RemoveJournal();
    void ReleaseLock();
    int RowsFinished() const { return rowsFinished_.load(std::memory_order_relaxed); }
    std::vector<FailureGroup> FailureGroups() const { return failures_.Groups(); }
    int ItemsWithMissingPictures() const { return failures_.ItemsWithMissingPictures(); }

private:
    ItemList& list_;
    ActivityLog& log_;
    const LiveSettings& settings_;
    RunEvents& events_;
    const CredentialList& credentials_;
    const std::shared_ptr<JobState> job_;
    const RunServices services_;
    const std::string savePath_;
    const std::string pictureFolder_;
    const std::string mallHost_;
    const PackageMode mode_;
    const std::string journalPath_;
    std::unique_ptr<PackageLock> lock_;
    // Every finished row is recorded here at once, so that a killed run loses nothing.
    RunJournal journal_;
    bool journalHeldRows_ = false;  // set before the workers start
    // Item numbers whose rows an earlier, interrupted run made: not fetched again. Filled
    // before the workers start, read-only afterwards.
    std::unordered_set<std::string> takenOver_;
    PictureNames pictureNames_;
    PictureRequests pictureRequests_;
    std::unique_ptr<DownloadPool> picturePool_;
    std::unique_ptr<PictureStore> pictureStore_;  // ends before the pool
    CredentialRests rests_;                       // credentials resting after a gateway ban
    AnswerBudget answerBudget_{kRunAnswerBudget};
    FailureTally failures_;
    SlowRequests slowRequests_{log_};
    std::atomic<int> rowsFinished_{0};  // claimed rows whose work is done
    // Held by a worker from appending its package row until its item number is recorded in
    // packagedItems_, and taken by a confirmed stop before the package is written.
    std::mutex rowMarking_;
    // The item numbers (without blanks around them) whose rows the package will hold: this
    // run's rows and those taken over from the journal. Guarded by rowMarking_.
    std::unordered_set<std::string> packagedItems_;
};

// The worker's matchers are compiled once, when the worker starts, and reused for every item:
// a pattern that never changes need not be compiled again for every picture.
struct WorkerState {
    WorkerState();
    int thread = 0;
    int credentialCursor = 0;
    XmlDocument document;
    RegexMatcher pictureTagMatcher;  // <IMG .*?"(?:https?:)?//(.*?)".*?>
    RegexMatcher backgroundMatcher;  // background=""(?:https?:)?//(.*?)""
    RegexMatcher characterMatcher;   // one Chinese character
    int row = 0;
    std::string itemNumber;
    std::string itemPageScheme = "http://";  // of the row's item page: "//" pictures take it
    ItemRecord record;
    std::string pictureField;
    ItemPictures pictures;            // the current item's pictures, downloading at once
    bool pictureTagsMatched = false;  // pictureTagMatcher holds the description's matches
    int pictureTagCount = 0;
    FailureCause failure;     // why the current item fails; empty while it goes well
    AnswerRoom answerRoom;    // the current answer's share of the run's budget
    int missingPictures = 0;  // main and property pictures of the item left out
    std::vector<MissingPicture> missingPictureList;  // which of them, and why
};

}  // namespace tessaloom
