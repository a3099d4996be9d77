// One listing run: the shop or category being read and the five listing threads that share its
// pages. The collector owns the threads; the window starts a run and goes on, the CLI waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listing/capture_mode.h"
#include "listing/item_list.h"
#include "support/activity_log.h"

namespace tessaloom {

enum class CategoryKind { NoCategory = 0, ShopCategoryId = 1, CategoryId = 2, SearchAddress = 3 };

struct ListingRun {
    std::string shopHost;  // host[:port] of the typed address
    CategoryKind categoryKind = CategoryKind::NoCategory;
    std::string categoryKey;  // category number, or the whole typed address for SearchAddress
    int pageTotal = 0;
    int pagesTaken = 0;
    std::string scheme = "http://";  // of the typed address: "http://" or "https://"
};

inline constexpr int kListingThreadCount = 5;
// Bounds of one listing run, whatever the pages announce: pages read per address, and rows
// taken in all. Past either the run stops reading and logs why.
inline constexpr int kMaxListingPages = 1000;
inline constexpr std::size_t kMaxListingRows = 100000;

// A listing page that fails with a transient fault (time-out, broken connection, 5xx) is read
// again, three tries in all, after these pauses. Tests shorten them.
struct ListingPacing {
    static constexpr int kTries = 3;
    std::chrono::milliseconds pauses[kTries - 1] = {std::chrono::milliseconds(500),
                                                    std::chrono::milliseconds(2000)};
};

// A pause of the pacing as the retry lines say it: "0.5", "2".
std::string PauseSecondsText(std::chrono::milliseconds pause);

// The address of one listing page; empty when the mode names no listing.
std::string ListingPageAddress(CaptureMode mode, const ListingRun& run, int page);

class ListingCollector {
public:
    // Pages read so far and the run's page total; called from the listing threads.
    using ProgressListener = std::function<void(int pagesRead, int pageTotal)>;
    // The run's end, once, from its last thread after its last line: the pages read, the
    // run's page total, and whether Cancel() cut it short.
    using EndListener = std::function<void(int pagesRead, int pageTotal, bool stopped)>;
    // A page that could not be read after its retries: its number and the cause (GBK); called
    // from the listing threads.
    using PageFailureListener = std::function<void(int page, const std::string& cause)>;

    ListingCollector(ItemList& list, ActivityLog& log);
    ~ListingCollector();  // stops taking pages and joins the threads
    ListingCollector(const ListingCollector&) = delete;
    ListingCollector& operator=(const ListingCollector&) = delete;

    // Starts the five listing threads over run.pageTotal pages (pagesTaken starts at 0), at
    // most kMaxListingPages of them. False, and nothing started, while an earlier run still
    // has threads reading.
    bool Start(CaptureMode mode, ListingRun run);
    bool Busy() const;
    // Blocks until the current run's threads have ended.
    void Wait();
    // The same for at most `timeout`; true when no thread is left reading.
    bool WaitFor(std::chrono::milliseconds timeout);
    // The threads take no further page; pages being read are finished. A run cut short this
    // way logs how many of its pages were read.
    void Cancel();
    // The window's current mode, read anew for every page: a mode that names no listing makes
    // the remaining pages yield nothing.
    void SetCaptureMode(CaptureMode mode);
    void SetProgressListener(ProgressListener listener);
    void SetEndListener(EndListener listener);
    void SetPageFailureListener(PageFailureListener listener);
    ListingRun CurrentRun() const;
    int PagesRead() const;
    // Whether the current run read less than its pages announced: the page total was above
    // kMaxListingPages, the rows reached kMaxListingRows, or it was cancelled.
    bool CutShort() const;
    // Pages of the current run that could not be read, after their retries.
    int PagesFailed() const;

    // The pacing new collectors take; not while a run goes on.
    static void SetDefaultPacing(const ListingPacing& pacing);
    void SetPacing(const ListingPacing& pacing);
    ListingPacing Pacing() const;
    // Rows the current run left out because their item was in the list already.
    std::size_t DuplicatesSkipped() const;

private:
    void ListingThread(int threadNumber);
    bool TakePage(int& page, ListingRun& run);
    // Keeps as many of a page's rows as the row bound leaves room for; true when the bound
    // was reached with them, for the one caller that reached it.
    bool KeepRowsWithinBound(std::vector<ItemRow>& rows);
    // The page's text, or empty with the cause of its failure after the retries.
    std::string ReadPage(const std::string& address, const std::string& thread, int page,
                         std::string& failure);
    void JoinThreads();
    // The last thread's leaving: the stop line of a cancelled run and the end listener.
    void EndRun();

    ItemList& list_;
    ActivityLog& log_;
    std::mutex startMutex_;  // one Start at a time; guards threads_
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    ListingRun run_;
    int pagesRead_ = 0;
    std::size_t rowsTaken_ = 0;
    bool cutShort_ = false;
    int pagesFailed_ = 0;
    ListingPacing pacing_;
    std::condition_variable cancelledWake_;
    std::size_t duplicatesSkipped_ = 0;
    int threadsRunning_ = 0;
    int threadsLeaving_ = 0;  // counts down before threadsRunning_, to name the last thread
    bool cancelled_ = false;
    bool stopped_ = false;  // cancelled by Cancel(), not by a bound or the destructor
    std::atomic<CaptureMode> mode_{CaptureMode::NoMode};
    ProgressListener progress_;
    EndListener end_;
    PageFailureListener pageFailure_;
    std::vector<std::thread> threads_;
};

}  // namespace tessaloom
