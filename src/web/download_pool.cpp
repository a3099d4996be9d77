#include "web/download_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>

#include "web/cookie_store.h"
#include "web/curl_handle.h"
#include "web/request_headers.h"
#include "web/request_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLongestConnectSeconds = 30;
// The longest the driving thread sleeps without a reason to wake.
constexpr int kLongestPollMs = 1000;

DownloadResult Cancelled() {
    DownloadResult result;
    result.cancelled = true;
    return result;
}

}  // namespace

struct DownloadBatch::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<DownloadRequest> requests;  // a deque: references stay valid as it grows
    std::deque<DownloadResult> results;
    std::deque<std::size_t> endedIndices;  // ended and not yet taken by Next()
    std::size_t outstanding = 0;           // handed over and not yet taken

    void Complete(std::size_t index, DownloadResult result) {
        {
            std::lock_guard lock(mutex);
            results[index] = std::move(result);
            endedIndices.push_back(index);
        }
        ended.notify_all();
    }
};

struct DownloadPool::Transfer {
    std::shared_ptr<DownloadBatch::Shared> batch;
    std::size_t index = 0;
    DownloadRequest request;
    Clock::time_point notBefore;
    AddressParts parts;
    std::string hostKey;  // host and port: the per-host limit counts by it

    // Set up when the transfer starts.
    CurlEasy easy;
    ResponseCapture capture;
    CurlHeaderList lines;
    std::string address;

    void Complete(DownloadResult result) { batch->Complete(index, std::move(result)); }
};

struct DownloadPool::Driver {
    struct MultiCleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    std::unique_ptr<CURLM, MultiCleanup> multi{curl_multi_init()};
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::map<std::string, int> perHost;
};

namespace {

// The options of the GET WebClient::Fetch makes of an address alone; false when the handle
// cannot be set up.
bool PrepareTransfer(CurlEasy& easy, ResponseCapture& capture, CurlHeaderList& lines,
                     std::string& address, const DownloadRequest& request,
                     const AddressParts& parts) {
    capture.maxBody = request.maxBodyBytes;
    if (!easy || !SetCommonOptions(easy, capture, false)) return false;
    WebRequest web;
    web.url = request.url;
    const HeaderSet headers = AssembleHeaders(web, parts, false);
    bool ok = true;
    for (const std::string& line : headers.lines) ok = ok && lines.Append(line);
    ok = ok && lines.Append("Expect:");
    ok = ok && lines.Append("Proxy-Connection:");
    if (!ok) return false;
    const int seconds =
        request.timeoutSeconds > 0 ? request.timeoutSeconds : WebClient::DefaultTimeoutSeconds();
    address = RequestAddress(parts);
    CURL* h = easy.get();
    ok = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, seconds * 1000L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                std::min(seconds, kLongestConnectSeconds) * 1000L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    // HTTP/2 where the server offers it (over TLS, by ALPN); several pictures then share one
    // connection.
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS) == CURLE_OK;
    return ok;
}

DownloadResult FinishedResult(const CurlEasy& easy, CURLcode code, ResponseCapture& capture,
                              const AddressParts& parts) {
    DownloadResult result;
    result.web = TransferResult(easy, code, capture);
    if (result.web.fault != WebFault::None && result.web.fault != WebFault::CutShort) {
        return result;
    }
    for (const ResponseHop& hop : capture.hops) {
        const AddressParts hopParts = SplitAddress(hop.address);
        CookieStore::Shared().StoreFromHeaders(hopParts.valid ? hopParts.host : parts.host,
                                               hop.headerBlock);
    }
    return result;
}

}  // namespace

DownloadBatch::DownloadBatch(DownloadPool& pool)
    : pool_(pool), shared_(std::make_shared<Shared>()) {}

std::optional<std::size_t> DownloadBatch::Next() {
    std::unique_lock lock(shared_->mutex);
    if (shared_->outstanding == 0) return std::nullopt;
    shared_->ended.wait(lock, [this] { return !shared_->endedIndices.empty(); });
    const std::size_t index = shared_->endedIndices.front();
    shared_->endedIndices.pop_front();
    --shared_->outstanding;
    return index;
}

DownloadResult& DownloadBatch::Result(std::size_t index) {
    std::lock_guard lock(shared_->mutex);
    return shared_->results.at(index);
}

const DownloadRequest& DownloadBatch::Request(std::size_t index) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests.at(index);
}

std::size_t DownloadBatch::Add(DownloadRequest request) {
    std::size_t index = 0;
    {
        std::lock_guard lock(shared_->mutex);
        index = shared_->requests.size();
        shared_->requests.push_back(request);
        shared_->results.emplace_back();
        ++shared_->outstanding;
    }
    pool_.Enqueue(shared_, index, request);
    return index;
}

DownloadPool::DownloadPool(DownloadLimits limits)
    : limits_{std::max(1, limits.total), std::max(1, limits.perHost)},
      driver_(std::make_unique<Driver>()) {
    InitWebGlobal();
    if (CURLM* multi = driver_->multi.get()) {
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limits_.perHost));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(limits_.total));
        // Idle connections kept for reuse: one for each transfer that may run.
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(limits_.total));
    }
    thread_ = std::thread([this] { Drive(); });
}

DownloadPool::~DownloadPool() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    if (driver_->multi) curl_multi_wakeup(driver_->multi.get());
    thread_.join();
    for (auto& [handle, transfer] : driver_->running) {
        curl_multi_remove_handle(driver_->multi.get(), handle);
        transfer->Complete(Cancelled());
    }
    driver_->running.clear();
    for (auto& transfer : queued_) transfer->Complete(Cancelled());
    queued_.clear();
}

std::unique_ptr<DownloadBatch> DownloadPool::Start(std::vector<DownloadRequest> requests) {
    std::unique_ptr<DownloadBatch> batch(new DownloadBatch(*this));
    for (DownloadRequest& request : requests) batch->Add(std::move(request));
    return batch;
}

std::vector<DownloadResult> DownloadPool::FetchAll(std::vector<DownloadRequest> requests) {
    const std::size_t count = requests.size();
    std::unique_ptr<DownloadBatch> batch = Start(std::move(requests));
    std::vector<DownloadResult> results(count);
    while (std::optional<std::size_t> index = batch->Next()) {
        results[*index] = std::move(batch->Result(*index));
    }
    return results;
}

void DownloadPool::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    if (driver_->multi) curl_multi_wakeup(driver_->multi.get());
}

void DownloadPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    if (driver_->multi) curl_multi_wakeup(driver_->multi.get());
}

bool DownloadPool::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

int DownloadPool::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int DownloadPool::MostRunning() const {
    std::lock_guard lock(mutex_);
    return mostRunning_;
}

void DownloadPool::Enqueue(const std::shared_ptr<DownloadBatch::Shared>& batch, std::size_t index,
                           const DownloadRequest& request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->batch = batch;
    transfer->index = index;
    transfer->request = request;
    transfer->notBefore = Clock::now() + request.delay;
    transfer->parts = SplitAddress(request.url);
    transfer->hostKey = transfer->parts.host + ":" + std::to_string(transfer->parts.port);
    {
        std::lock_guard lock(mutex_);
        if (!stopped_ && !closing_ && driver_->multi) {
            queued_.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) {
        transfer->Complete(Cancelled());
        return;
    }
    curl_multi_wakeup(driver_->multi.get());
}

void DownloadPool::Drive() {
    Driver& driver = *driver_;
    CURLM* const multi = driver.multi.get();
    if (multi == nullptr) return;
    auto release = [&](Transfer& transfer) {
        if (--driver.perHost[transfer.hostKey] == 0) driver.perHost.erase(transfer.hostKey);
        std::lock_guard lock(mutex_);
        --running_;
    };
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> starting;
        std::deque<std::unique_ptr<Transfer>> cancelled;
        bool stopping = false;
        auto wake = Clock::time_point::max();
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            stopping = stopped_;
            if (stopping) {
                cancelled.swap(queued_);
            } else if (!paused_) {
                const auto now = Clock::now();
                for (auto it = queued_.begin(); it != queued_.end() && running_ < limits_.total;) {
                    Transfer& transfer = **it;
                    if (transfer.notBefore > now) {
                        wake = std::min(wake, transfer.notBefore);
                        ++it;
                        continue;
                    }
                    int& onHost = driver.perHost[transfer.hostKey];
                    if (onHost >= limits_.perHost) {
                        ++it;
                        continue;
                    }
                    ++onHost;
                    ++running_;
                    mostRunning_ = std::max(mostRunning_, running_);
                    starting.push_back(std::move(*it));
                    it = queued_.erase(it);
                }
            }
        }
        for (auto& transfer : cancelled) transfer->Complete(Cancelled());
        if (stopping) {
            for (auto& [handle, transfer] : driver.running) {
                curl_multi_remove_handle(multi, handle);
                release(*transfer);
                transfer->Complete(Cancelled());
            }
            driver.running.clear();
        }
        for (auto& transfer : starting) {
            Transfer& t = *transfer;
            if (!t.parts.valid ||
                !PrepareTransfer(t.easy, t.capture, t.lines, t.address, t.request, t.parts) ||
                curl_multi_add_handle(multi, t.easy.get()) != CURLM_OK) {
                DownloadResult failed;
                failed.web.fault = t.parts.valid ? WebFault::NotSent : WebFault::BadAddress;
                release(t);
                t.Complete(std::move(failed));
                continue;
            }
            driver.running.emplace(t.easy.get(), std::move(transfer));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        bool ended = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto found = driver.running.find(message->easy_handle);
            if (found == driver.running.end()) continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            driver.running.erase(found);
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi, transfer->easy.get());
            release(*transfer);
            transfer->Complete(
                FinishedResult(transfer->easy, code, transfer->capture, transfer->parts));
            ended = true;
        }
        if (ended) continue;  // free places: start what waits for them

        int waitMs = kLongestPollMs;
        if (wake != Clock::time_point::max()) {
            const auto until =
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
            waitMs = static_cast<int>(std::clamp<long long>(until.count() + 1, 0, waitMs));
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
}

}  // namespace tessaloom
