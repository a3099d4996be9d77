/*
 * Runs one listing capture. Start launches kListingThreadCount threads that take page numbers from
 * a shared counter through TakePage. Each thread reads its page with ReadPage, which retries
 * transient failures after pauses that Cancel can cut short. It then extracts the rows and appends
 * them to the shared ItemList. The counters, the run, the listeners and the cancel flags all sit
 * under mutex_, and listeners are copied out under the lock and called outside it. Each thread
 * leaves through EndRun, where threadsLeaving_ picks the last one to log and notify before
 * threadsRunning_ reaches zero and releases Wait.
 */
#include "listing/listing_run.h"

#include <cstdio>
#include <utility>

#include "app/endpoints.h"
#include "app/time_text.h"
#include "listing/listing_layout.h"
#include "support/gbk_text.h"
#include "support/page_text.h"
#include "web/web_client.h"

namespace tessaloom {

std::string ListingPageAddress(CaptureMode mode, const ListingRun& run, int page) {
    const std::string number = std::to_string(page);
    if (mode == CaptureMode::Shop) {
        return run.scheme + run.shopHost + "/search.htm?&pageNum=" + number;
    }
    // Any other mode, and NoCategory below, gives an empty address; ListingThread then counts that
    // page as read, with no rows and no failure.
    if (mode != CaptureMode::CategoryList) return {};
    switch (run.categoryKind) {
        case CategoryKind::ShopCategoryId:
            return run.scheme + run.shopHost + "/search.htm?&search=y&scid=" + run.categoryKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case CategoryKind::CategoryId:
            return run.scheme + run.shopHost + "/search.htm?&search=y&catId=" + run.categoryKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + number;
        case CategoryKind::SearchAddress:
            // The typed search address is used as it stands, with no scheme or host added.
            return run.categoryKey + "&pageNum=" + number + "#anchor";
        case CategoryKind::NoCategory:
            break;
    }
    return {};
}

namespace {

// Pacing that new collectors copy in their constructor; it has its own mutex because
// SetDefaultPacing is static and no collector's mutex_ applies to it.
std::mutex g_pacingMutex;
ListingPacing g_pacing;

ListingPacing DefaultPacing() {
    std::lock_guard lock(g_pacingMutex);
    return g_pacing;
}

}  // namespace

std::string PauseSecondsText(std::chrono::milliseconds pause) {
    char text[32];
    // %g drops trailing zeros: 500 ms gives "0.5" and 2000 ms gives "2".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(pause.count()) / 1000.0);
    return text;
}

ListingCollector::ListingCollector(ItemList& list, ActivityLog& log)
    : list_(list), log_(log), pacing_(DefaultPacing()) {}

void ListingCollector::SetDefaultPacing(const ListingPacing& pacing) {
    std::lock_guard lock(g_pacingMutex);
    g_pacing = pacing;
}

void ListingCollector::SetPacing(const ListingPacing& pacing) {
    std::lock_guard lock(mutex_);
    pacing_ = pacing;
}

ListingPacing ListingCollector::Pacing() const {
    std::lock_guard lock(mutex_);
    return pacing_;
}

int ListingCollector::PagesFailed() const {
    std::lock_guard lock(mutex_);
    return pagesFailed_;
}

std::string ListingCollector::ReadPage(const std::string& address, const std::string& thread,
                                       int page, std::string& failure) {
    static const std::string kPage = Gbk("  第 ");
    static const std::string kPageSpace = Gbk(" 页 ");
    static const std::string kComma = Gbk("，");
    static const std::string kRetry = Gbk("秒后重试（第 ");
    static const std::string kRetryEnd = Gbk(" 次）\r\n");
    WebRequest request;
    request.url = address;
    request.maxBodyBytes = kListingPageCap;
    for (int attempt = 1;; ++attempt) {
        WebResult result = WebClient::Exchange(request);
        if (result.Ok()) return PageText(result.body);
        failure = WebFailureCause(result);
        // A failure that is not transient, or the last of kTries attempts, returns empty with its
        // cause left in failure. pauses holds kTries - 1 entries, so attempts 1 and 2 use indexes
        // 0 and 1.
        if (!IsTransient(result) || attempt == ListingPacing::kTries) return {};
        std::chrono::milliseconds pause;
        {
            std::lock_guard lock(mutex_);
            // The pause is read under the lock because SetPacing may change pacing_ from another
            // thread during a run.
            pause = pacing_.pauses[attempt - 1];
        }
        log_.Append(DateTimeText() + thread + kPage + std::to_string(page) + kPageSpace + failure +
                    kComma + PauseSecondsText(pause) + kRetry + std::to_string(attempt + 1) + "/" +
                    std::to_string(ListingPacing::kTries) + kRetryEnd);
        std::unique_lock lock(mutex_);
        // Waiting on cancelledWake_ instead of sleeping lets Cancel or the destructor end the
        // pause at once. A cancelled wait returns empty with failure still set, so the page is
        // logged and counted as failed.
        if (cancelledWake_.wait_for(lock, pause, [this] { return cancelled_; })) return {};
    }
}

ListingCollector::~ListingCollector() {
    {
        std::lock_guard lock(mutex_);
        // cancelled_ is set under the lock before the notify, so a thread cannot miss it. stopped_
        // stays as it was, so a destructor-ended run logs no stop line unless Cancel came first.
        cancelled_ = true;
    }
    cancelledWake_.notify_all();
    JoinThreads();
}

bool ListingCollector::Start(CaptureMode mode, ListingRun run) {
    static const std::string kPageBound = Gbk("  列表共 ");
    static const std::string kPageBoundEnd =
        Gbk(" 页，超过 " + std::to_string(kMaxListingPages) + " 页的上限，只读取前 " +
            std::to_string(kMaxListingPages) + " 页！\r\n");
    // startMutex_ keeps two Starts from both seeing no running threads and both filling threads_.
    std::lock_guard start(startMutex_);
    {
        std::lock_guard lock(mutex_);
        if (threadsRunning_ > 0) return false;
    }
    JoinThreads();  // the last run's threads have ended; collect them
    // A run that announces 1500 pages logs the bound and reads pages 1 to 1000, and cutShort_ is
    // set from this.
    const bool pagesBounded = run.pageTotal > kMaxListingPages;
    if (pagesBounded) {
        log_.Append(DateTimeText() + kPageBound + std::to_string(run.pageTotal) + kPageBoundEnd);
        run.pageTotal = kMaxListingPages;
    }
    {
        std::lock_guard lock(mutex_);
        run.pagesTaken = 0;
        run_ = std::move(run);
        pagesRead_ = 0;
        rowsTaken_ = 0;
        cutShort_ = pagesBounded;
        pagesFailed_ = 0;
        duplicatesSkipped_ = 0;
        cancelled_ = false;
        stopped_ = false;
        // Both counts are set before any thread starts, so Busy reports true and Wait blocks from
        // the moment Start returns true.
        threadsRunning_ = kListingThreadCount;
        threadsLeaving_ = kListingThreadCount;
    }
    mode_ = mode;
    for (int number = 1; number <= kListingThreadCount; ++number) {
        threads_.emplace_back(&ListingCollector::ListingThread, this, number);
    }
    return true;
}

bool ListingCollector::Busy() const {
    std::lock_guard lock(mutex_);
    return threadsRunning_ > 0;
}

void ListingCollector::Wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return threadsRunning_ == 0; });
}

bool ListingCollector::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] { return threadsRunning_ == 0; });
}

void ListingCollector::Cancel() {
    {
        std::lock_guard lock(mutex_);
        // Only a Cancel during a run that is not cancelled yet sets stopped_, so EndRun logs the
        // stop line. A Cancel after the row bound has set cancelled_, or with no run going, leaves
        // stopped_ unchanged.
        if (threadsRunning_ > 0 && !cancelled_) stopped_ = true;
        cancelled_ = true;
    }
    cancelledWake_.notify_all();
}

void ListingCollector::SetEndListener(EndListener listener) {
    std::lock_guard lock(mutex_);
    end_ = std::move(listener);
}

void ListingCollector::SetPageFailureListener(PageFailureListener listener) {
    std::lock_guard lock(mutex_);
    pageFailure_ = std::move(listener);
}

void ListingCollector::SetCaptureMode(CaptureMode mode) { mode_ = mode; }

void ListingCollector::SetProgressListener(ProgressListener listener) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(listener);
}

ListingRun ListingCollector::CurrentRun() const {
    std::lock_guard lock(mutex_);
    return run_;
}

std::size_t ListingCollector::DuplicatesSkipped() const {
    std::lock_guard lock(mutex_);
    return duplicatesSkipped_;
}

int ListingCollector::PagesRead() const {
    std::lock_guard lock(mutex_);
    return pagesRead_;
}

bool ListingCollector::CutShort() const {
    std::lock_guard lock(mutex_);
    // pagesRead_ below pageTotal also counts as cut short; a page that failed still counts as
    // read.
    return cutShort_ || pagesRead_ < run_.pageTotal;
}

bool ListingCollector::KeepRowsWithinBound(std::vector<ItemRow>& rows) {
    std::lock_guard lock(mutex_);
    // rowsTaken_ never exceeds kMaxListingRows, so room cannot wrap. With 99,990 rows taken, a
    // page of 20 keeps 10, reaches the bound and returns true. A later page finds room 0, keeps
    // none and returns false, so the bound is logged once.
    const std::size_t room = kMaxListingRows - rowsTaken_;
    if (rows.size() < room) {
        rowsTaken_ += rows.size();
        return false;
    }
    const bool reachedHere = room > 0;
    rows.resize(room);
    rowsTaken_ = kMaxListingRows;
    // No further page is taken; pages being read add nothing more.
    cancelled_ = true;
    cutShort_ = true;
    return reachedHere;
}

void ListingCollector::JoinThreads() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

// Taking a page and counting it is one step under the lock, so every page is read by exactly
// one thread.
bool ListingCollector::TakePage(int& page, ListingRun& run) {
    std::lock_guard lock(mutex_);
    // Page numbers run from 1 to pageTotal. The run is copied so the thread can use its fields
    // without holding the lock.
    if (cancelled_ || run_.pagesTaken >= run_.pageTotal) return false;
    page = ++run_.pagesTaken;
    run = run_;
    return true;
}

void ListingCollector::ListingThread(int threadNumber) {
    static const std::string kThread = Gbk("  线程：");
    static const std::string kReading = Gbk("  正在读取宝贝列表 第：  ");
    static const std::string kPageEnd = Gbk(" 页\r\n");
    static const std::string kRead = Gbk("  读取成功，成功提取了：  ");
    static const std::string kItemsEnd = Gbk("  个宝贝\r\n");
    static const std::string kDone = Gbk("  宝贝下载完成 【共提取了：  ");
    static const std::string kDoneEnd = Gbk("  个宝贝】\r\n");
    static const std::string kGaveUp = Gbk("  第 ");
    static const std::string kGaveUpEnd = Gbk(" 页超出识别限度，未识别的部分已跳过！\r\n");
    static const std::string kRowBound = Gbk("  已提取 " + std::to_string(kMaxListingRows) +
                                             " 个宝贝，达到上限，停止读取列表！\r\n");
    static const std::string kFailed = Gbk(" 页读取失败：");
    static const std::string kMissing = Gbk("  共有 ");
    static const std::string kMissingEnd = Gbk(" 页未能读取\r\n");
    static const std::string kSkipped = Gbk("  已跳过重复宝贝（宝贝ID已在列表中）：");
    static const std::string kSkippedEnd = Gbk(" 个\r\n");

    ListingExtractor extractor;
    // The item host is read once per thread, so an endpoint change during a run does not reach its
    // rows.
    const std::string itemHost = CurrentEndpoints().itemHost;
    const std::string thread = kThread + std::to_string(threadNumber);
    int page = 0;
    ListingRun run;
    while (TakePage(page, run)) {
        const std::string address = ListingPageAddress(mode_.load(), run, page);
        std::string text;
        std::string failure;
        std::size_t skipped = 0;
        if (!address.empty()) text = ReadPage(address, thread, page, failure);
        log_.Append(DateTimeText() + thread + kReading + std::to_string(page) + " /" +
                    std::to_string(run.pageTotal) + kPageEnd);
        if (!failure.empty()) {
            // A page that could not be read says so instead of "读取成功".
            log_.Append(DateTimeText() + thread + kGaveUp + std::to_string(page) + kFailed +
                        failure + "\r\n");
        } else if (!text.empty()) {
            ListingPageRows found = extractor.Extract(text, itemHost);
            if (found.limitHit) {
                log_.Append(DateTimeText() + thread + kGaveUp + std::to_string(page) + kGaveUpEnd);
            }
            // The bound is applied before appending and counts the page's rows before duplicates
            // are removed, so rows the list rejects as duplicates still use up room under the
            // bound.
            const bool bounded = KeepRowsWithinBound(found.rows);
            // The page's rows go in together, so they stay in page order; an item the list
            // holds already is left out.
            skipped = list_.AppendNewRows(std::move(found.rows));
            if (bounded) log_.Append(DateTimeText() + kRowBound);
        }
        // A page that gave no rows, from an empty address or no listing area, still logs "读取成功",
        // with the list's total row count rather than the page's.
        if (failure.empty()) {
            log_.Append(DateTimeText() + thread + kRead + std::to_string(list_.RowCount()) +
                        kItemsEnd);
        }

        ProgressListener progress;
        PageFailureListener pageFailure;
        int pagesRead = 0;
        int pagesFailed = 0;
        std::size_t duplicates = 0;
        {
            std::lock_guard lock(mutex_);
            // The counts and the listener copies are taken in one locked step, and the listeners
            // are called outside the lock, so a listener may call the collector's getters without
            // deadlocking.
            pagesRead = ++pagesRead_;
            if (!failure.empty()) ++pagesFailed_;
            pagesFailed = pagesFailed_;
            duplicates = duplicatesSkipped_ += skipped;
            progress = progress_;
            pageFailure = pageFailure_;
        }
        if (pageFailure && !failure.empty()) pageFailure(page, failure);
        if (progress) progress(pagesRead, run.pageTotal);
        // Written once, by the thread that read the last page.
        if (pagesRead == run.pageTotal) {
            log_.Append(DateTimeText() + kDone + std::to_string(list_.RowCount()) + kDoneEnd);
            if (pagesFailed > 0) {
                log_.Append(DateTimeText() + kMissing + std::to_string(pagesFailed) + kMissingEnd);
            }
            if (duplicates > 0) {
                log_.Append(DateTimeText() + kSkipped + std::to_string(duplicates) + kSkippedEnd);
            }
        }
    }
    EndRun();
}

void ListingCollector::EndRun() {
    static const std::string kStopped = Gbk("  列表读取已停止：已读取 ");
    static const std::string kStoppedEnd = Gbk(" 页\r\n");
    bool last = false;
    bool stopped = false;
    int pagesRead = 0;
    int pageTotal = 0;
    EndListener end;
    {
        std::lock_guard lock(mutex_);
        last = --threadsLeaving_ == 0;
        // A Cancel that comes after every page was read is not a stop; stopped needs pages left
        // unread.
        stopped = stopped_ && pagesRead_ < run_.pageTotal;
        pagesRead = pagesRead_;
        pageTotal = run_.pageTotal;
        end = end_;
    }
    // The last thread writes the stop line and tells the listener before Wait() returns.
    if (last) {
        if (stopped) {
            log_.Append(DateTimeText() + kStopped + std::to_string(pagesRead) + " / " +
                        std::to_string(pageTotal) + kStoppedEnd);
        }
        if (end) end(pagesRead, pageTotal, stopped);
    }
    std::lock_guard lock(mutex_);
    // Busy turns false and Start may begin again only at zero, though a thread may still be
    // returning from here until JoinThreads joins it.
    if (--threadsRunning_ == 0) finished_.notify_all();
}

}  // namespace tessaloom
