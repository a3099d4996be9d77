// What the workers of one run share (RunContext) and what each worker owns (WorkerState).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/credentials.h"
#include "package/failures.h"
#include "package/item_pictures.h"
#include "package/item_record.h"
#include "package/job_state.h"
#include "package/missing_picture.h"
#include "package/package_file.h"
#include "package/package_lock.h"
#include "package/picture_requests.h"
#include "package/run_interfaces.h"
#include "package/run_journal.h"
#include "package/slow_requests.h"
#include "support/regex_matcher.h"
#include "support/xml_document.h"
#include "web/answer_budget.h"
#include "web/web_result.h"

namespace tessaloom {

class ActivityLog;
class ItemList;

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

struct RunContext {
    RunContext(ItemList& itemList, ActivityLog& activityLog, const LiveSettings& liveSettings,
               RunEvents& runEvents, const CredentialList& credentialList)
        : list(itemList),
          log(activityLog),
          settings(liveSettings),
          events(runEvents),
          credentials(credentialList),
          rests(credentialList.size()) {}

    std::shared_ptr<JobState> job;
    ItemList& list;
    ActivityLog& log;
    const LiveSettings& settings;
    RunEvents& events;
    const CredentialList& credentials;
    RunServices services;
    std::string savePath;       // as given (UTF-8 path)
    std::string pictureFolder;  // absolute UTF-8 path without a trailing "/"
    std::string mallHost;
    PackageMode mode = PackageMode::Overwrite;
    // Every finished row is recorded here at once, so that a killed run loses nothing.
    RunJournal journal;
    std::string journalPath;
    bool journalHeldRows = false;  // the journal held rows when the run started
    // Held from the start to the end of the run: no other run writes this package meanwhile.
    PackageLock lock;
    // Item numbers whose rows an earlier, interrupted run made: not fetched again.
    std::unordered_set<std::string> takenOver;
    PictureNames pictureNames;
    // What the run learned of its picture addresses; it outlives the pool, which asks it.
    PictureRequests pictureRequests;
    // Every picture download of the run goes through it (when the services ask for it).
    std::unique_ptr<DownloadPool> picturePool;
    CredentialRests rests;  // credentials resting after a gateway ban
    // The item answers held at once: each worker's current one, from its first byte until the
    // worker asks for the next.
    AnswerBudget answerBudget{kRunAnswerBudget};
    FailureTally failures;
    SlowRequests slowRequests{log};    // requests the workers wait for, logged when slow
    std::atomic<int> rowsFinished{0};  // claimed rows whose work is done
    // Held by a worker from appending its package row until its item number is recorded in
    // packagedItems, and taken by a confirmed stop before the package is written: the items
    // recorded are then exactly those whose rows the package holds.
    std::mutex rowMarking;
    // The item numbers (without blanks around them) whose rows the package will hold: this
    // run's rows and those taken over from the journal. Guarded by rowMarking. Once the package
    // is written these rows leave the list, and only these: the list's selection is the
    // user's and says nothing about what is done.
    std::unordered_set<std::string> packagedItems;

    // Appends DateTimeText() followed by the line.
    void Log(const std::string& line) const;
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
