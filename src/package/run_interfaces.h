// How a generation run reaches the program around it: the settings page as it stands, the
// run's events (rows finished, items written or failed, the end-of-run summary and notices),
// and the seams of its requests, picture writes and retry pauses. The window and the command
// line implement these; tests put their own behind them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/credentials.h"
#include "app/options.h"
#include "package/failure_cause.h"
#include "package/failure_tally.h"
#include "package/missing_picture.h"
#include "package/retry_pacing.h"
#include "web/answer_budget.h"
#include "web/web_result.h"

namespace tessaloom {

// The settings page read at the moment a rule needs it: each call returns the controls as
// they stand (saved or not), and the three program values as last loaded or saved. Called
// from worker threads; implementations must be thread-safe.
class LiveSettings {
public:
    virtual ~LiveSettings() = default;
    virtual SettingsPage Page() const = 0;
    virtual ProgramOptions Program() const = 0;
};

// A settings holder for the command line and tests.
class FixedSettings final : public LiveSettings {
public:
    FixedSettings() = default;
    FixedSettings(SettingsPage page, ProgramOptions program);
    SettingsPage Page() const override;
    ProgramOptions Program() const override;
    void SetPage(SettingsPage page);
    void SetProgram(ProgramOptions program);

private:
    SettingsPage page_;
    ProgramOptions program_;
    mutable std::mutex mutex_;
};

// How a run ended.
enum class RunEnding {
    Finished,          // the last worker left; the package was written or its write failed
    StoppedWithRows,   // the user stopped and kept what was done ("是")
    StoppedDiscarded,  // the user stopped without a package ("否"); no summary opens
};

struct RunSummary {
    RunEnding ending = RunEnding::Finished;
    bool packageWritten = false;
    // Why the package was not written (GBK): the write's cause, or that no row was made.
    std::string writeProblem;
    int itemTotal = 0;
    int successCount = 0;
    int failureCount = 0;  // itemTotal - successCount: failed and never reached
    // The items that failed, grouped by cause in the order the first of each failed; the
    // rest of failureCount was never reached.
    std::vector<FailureGroup> failures;
    int itemsWithMissingPictures = 0;  // written, but without one picture or more
    int FailedItems() const;
};

// One failed item, as its log line names it.
struct ItemFailure {
    int row = 0;  // 1-based row number of the run
    std::string itemNumber;
    FailureCause cause;
};

// One item whose row is in the package: fetched now (and written without `missingPictures`
// of its pictures), or taken over from the journal of an interrupted run.
struct WrittenItem {
    int row = 0;  // 1-based row number of the run
    std::string itemNumber;
    int missingPictures = 0;
    bool fromJournal = false;
    std::vector<MissingPicture> missing;  // which pictures it went without, and why
};

// End-of-run notices. RunFinished comes once per run, on a worker thread (a finished run) or
// on the thread that called StopRun; the window posts it to itself. ShowMessage asks for a
// message box titled "提示" with the given GBK text.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void RunFinished(const RunSummary& summary) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // One claimed row is done (its closing line written), with or without a package row.
    // Optional.
    virtual void RowFinished() {}
    // A claimed row's item is being fetched (its opening line written). Optional.
    virtual void ItemStarted(int /*row*/, const std::string& /*itemNumber*/) {}
    // A claimed row failed (its cause line is written); called before its RowFinished.
    virtual void ItemFailed(const ItemFailure&) {}
    // A claimed row's item is in the package; called before its RowFinished. Optional.
    virtual void ItemWritten(const WrittenItem&) {}
};

// The seams of a run: the item-info request of one item with one credential, the GET of one
// picture address, the whole-file write of a picture (empty text when written, else the
// reason), and the pacing of retries. Production uses ItemInfoExchange, the run's download
// pool for every picture (fetchPicture, WebClient::Exchange with the picture cap, serves only
// a run without a pool: one try at a time on the worker's thread), WritePictureFile and the
// standard pacing.
struct RunServices {
    // The answer's body takes its room from `room`, the worker's share of the run's budget.
    std::function<WebResult(const std::string& itemNumber, const Credential& credential,
                            AnswerRoom& room)>
        fetchItem;
    std::function<WebResult(const std::string& url)> fetchPicture;
    std::function<std::string(const std::string& path, std::string_view bytes)> writePicture;
    RetryPacing pacing;
    // Pictures go through one download pool per run (many at once) instead of fetchPicture.
    bool picturePool = false;
};

RunServices ProductionServices();

// The pacing ProductionServices() hands out: the standard one unless a test shortened it.
// Not for use while a run goes on.
void SetDefaultRetryPacing(const RetryPacing& pacing);
RetryPacing DefaultRetryPacing();

}  // namespace tessaloom
