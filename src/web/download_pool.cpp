#include "web/download_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <set>

#include "web/request.h"
#include "web/request_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the driving thread sleeps without a reason to wake.
constexpr int kLongestPollMs = 1000;
// What an earlier try keeps of its body.
constexpr std::size_t kEarlierBodyBytes = 32;

std::string HostKey(const AddressParts& parts) {
    return parts.host + ":" + std::to_string(parts.port);
}

DownloadResult Cancelled() {
    DownloadResult result;
    result.cancelled = true;
    return result;
}

}  // namespace

struct DownloadBatch::Shared {
    explicit Shared(DownloadPool& owner) : pool(owner) {}
    DownloadPool& pool;
    std::mutex mutex;
    std::condition_variable ended;
    // Deques: references to their elements stay valid as they grow.
    std::deque<DownloadRequest> requests;
    std::deque<DownloadResult> results;
    std::deque<std::atomic<bool>> preferred;  // a caller waits for it
    std::deque<char> done;                    // ended
    std::deque<std::size_t> endedIndices;     // ended and not yet taken
    std::size_t outstanding = 0;              // handed over and not yet taken
    bool abandoned = false;                   // the batch is gone: results are dropped

    // Returns the bytes of a result nobody will take.
    std::size_t Complete(std::size_t index, DownloadResult result) {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex);
            if (abandoned) {
                dropped = result.web.body.size();
            } else {
                results[index] = std::move(result);
                done[index] = 1;
                endedIndices.push_back(index);
            }
        }
        ended.notify_all();
        return dropped;
    }
    // Marks an ended download as taken; returns its bytes, which leave the pool's count.
    std::size_t Take(std::size_t index) {
        auto at = std::find(endedIndices.begin(), endedIndices.end(), index);
        if (at != endedIndices.end()) endedIndices.erase(at);
        --outstanding;
        return results[index].web.body.size();
    }
};

struct DownloadPool::Transfer {
    DownloadPool* pool = nullptr;
    std::shared_ptr<DownloadBatch::Shared> batch;
    std::size_t index = 0;
    std::atomic<bool>* preferred = nullptr;  // the batch's flag for it
    std::size_t counted = 0;                 // answer bytes counted as held
    bool paused = false;                     // stopped reading for the byte limit
    bool connected = false;          // libcurl gave the hop a connection: its request may be out
    bool connecting = false;         // the hop opens a connection of its own
    int localPort = 0;               // of the hop's connection, once it has one
    int tried = 1;                   // this is the request's try number `tried`
    std::vector<WebResult> earlier;  // the tries before this one
    // Downloads of the same address handed over while this one ran: they end with its result.
    std::vector<std::unique_ptr<Transfer>> riders;
    DownloadRequest request;
    Clock::time_point notBefore;
    AddressParts parts;   // of the address asked
    std::string hostKey;  // host and port of the hop under way: the per-host limit counts by it

    // Set up when the transfer starts.
    std::unique_ptr<Exchange> exchange;

    // A caller waits for it, or for one of its riders.
    bool Wanted() const {
        return preferred->load() || std::any_of(riders.begin(), riders.end(),
                                                [](const auto& rider) { return rider->Wanted(); });
    }

    void Complete(DownloadResult result) {
        result.earlierTries = std::move(earlier);
        for (auto& rider : riders) rider->Complete(result);
        riders.clear();
        if (request.ended) request.ended(result);
        // The result holds its body's bytes from now on, until it is taken.
        const std::size_t body = result.web.body.size();
        if (counted > body) pool->Release(counted - body);
        if (body > counted) pool->Hold(body - counted);
        counted = 0;
        pool->Release(batch->Complete(index, std::move(result)));
    }
};

struct DownloadPool::Driver {
    struct MultiCleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    std::unique_ptr<CURLM, MultiCleanup> multi{curl_multi_init()};
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::map<std::string, int> perHost;
    // The hosts that answered over HTTP/2: their transfers share a connection.
    std::set<std::string> multiplexed;
    // The TLS hosts that answered over HTTP/1: their transfers keep to perHost connections.
    // A TLS host that has not answered yet is taken to multiplex: its transfers wait for the
    // first connection to it (PIPEWAIT), and those still waiting when it turns out to speak
    // HTTP/1 go back to the queue (TakeBackWaiting).
    std::set<std::string> http1;
    // The connections (by local port) that carry running transfers, with how many each, by
    // host: a multiplexing host gets a further connection only when these are full.
    std::map<std::string, std::map<int, int>> connections;
    // The hop has its connection.
    void Connected(Transfer& transfer, int localPort) {
        LeaveConnection(transfer);
        transfer.connected = true;
        if (localPort <= 0) return;  // untold: the host is held to one connection's streams
        transfer.localPort = localPort;
        ++connections[transfer.hostKey][localPort];
    }
    // The hop has ended: it neither has nor opens a connection any more.
    void LeaveConnection(Transfer& transfer) {
        transfer.connected = transfer.connecting = false;
        if (transfer.localPort == 0) return;
        auto host = connections.find(transfer.hostKey);
        if (host != connections.end()) {
            auto port = host->second.find(transfer.localPort);
            if (port != host->second.end() && --port->second == 0) host->second.erase(port);
            if (host->second.empty()) connections.erase(host);
        }
        transfer.localPort = 0;
    }
    int ConnectionsInUse(const std::string& hostKey) const {
        auto host = connections.find(hostKey);
        return host == connections.end() ? 0 : static_cast<int>(host->second.size());
    }
    // The running transfer of each address: one request per address at a time.
    std::map<std::string, Transfer*> byAddress;
};

namespace {

// The GET WebClient::Fetch makes of the address alone, with HTTP/2 where the server offers
// it (over TLS, by ALPN): several pictures then share one connection.
Request PictureRequest(const DownloadRequest& request) {
    WebRequest web;
    web.url = request.url;
    web.timeoutSeconds = request.timeoutSeconds;
    web.maxBodyBytes = request.maxBodyBytes;
    Request described = DescribeWebRequest(web);
    described.http2 = true;
    return described;
}

}  // namespace

DownloadBatch::DownloadBatch(DownloadPool& pool)
    : pool_(pool), shared_(std::make_shared<Shared>(pool)) {}

DownloadBatch::~DownloadBatch() {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->abandoned = true;
        for (std::size_t index : shared_->endedIndices) {
            dropped += shared_->results[index].web.body.size();
            shared_->results[index] = DownloadResult();
        }
        shared_->endedIndices.clear();
    }
    pool_.Release(dropped);
    pool_.CancelQueued(shared_.get());
}

std::optional<std::size_t> DownloadBatch::Next() {
    std::size_t index = 0;
    std::size_t bytes = 0;
    {
        std::unique_lock lock(shared_->mutex);
        if (shared_->outstanding == 0) return std::nullopt;
        shared_->ended.wait(lock, [this] { return !shared_->endedIndices.empty(); });
        index = shared_->endedIndices.front();
        bytes = shared_->Take(index);
    }
    pool_.Release(bytes);
    return index;
}

DownloadResult& DownloadBatch::Wait(std::size_t index) {
    pool_.Prefer(shared_.get(), index);
    std::size_t bytes = 0;
    DownloadResult* result = nullptr;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->ended.wait(lock, [this, index] { return shared_->done.at(index) != 0; });
        bytes = shared_->Take(index);
        result = &shared_->results[index];
    }
    pool_.Release(bytes);
    return *result;
}

void DownloadBatch::Prefer(std::size_t index) { pool_.Prefer(shared_.get(), index); }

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
        shared_->preferred.emplace_back(false);
        shared_->done.push_back(0);
        ++shared_->outstanding;
    }
    pool_.Enqueue(shared_, index, request);
    return index;
}

DownloadPool::DownloadPool(DownloadLimits limits)
    : limits_{std::max(1, limits.total),
              std::max(1, limits.perHost),
              std::max(1, limits.streamsPerConnection),
              std::clamp(limits.connectionsPerMultiplexedHost, 1, std::max(1, limits.perHost)),
              limits.heldBytes,
              limits.freeBytes},
      driver_(std::make_unique<Driver>()) {
    InitWebGlobal();
    if (CURLM* multi = driver_->multi.get()) {
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limits_.perHost));
        curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                          static_cast<long>(limits_.streamsPerConnection));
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
    transfer->pool = this;
    transfer->batch = batch;
    transfer->index = index;
    {
        std::lock_guard lock(batch->mutex);
        transfer->preferred = &batch->preferred[index];
    }
    transfer->request = request;
    transfer->notBefore = Clock::now() + request.delay;
    transfer->parts = SplitAddress(request.url);
    transfer->hostKey = HostKey(transfer->parts);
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

void DownloadPool::Prefer(const DownloadBatch::Shared* batch, std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        auto at = std::find_if(queued_.begin(), queued_.end(), [&](const auto& transfer) {
            return transfer->batch.get() == batch && transfer->index == index;
        });
        if (at != queued_.end()) {
            (*at)->preferred->store(true);
            std::unique_ptr<Transfer> first = std::move(*at);
            queued_.erase(at);
            queued_.push_front(std::move(first));
        } else {
            // Running already (or ended): its flag is reached through the batch.
            auto* shared = const_cast<DownloadBatch::Shared*>(batch);
            std::lock_guard batchLock(shared->mutex);
            shared->preferred[index].store(true);
        }
    }
    // A queued transfer's new place counts when a place frees, which wakes the driving thread
    // anyway; a running one that stopped for the byte limit goes on now that it is waited for.
    if (roomWanted_.load() && driver_->multi) curl_multi_wakeup(driver_->multi.get());
}

void DownloadPool::CancelQueued(const DownloadBatch::Shared* batch) {
    std::deque<std::unique_ptr<Transfer>> cancelled;
    {
        std::lock_guard lock(mutex_);
        // A queued retry may carry the downloads of other batches that rode on its address:
        // they go back into the queue on their own.
        std::vector<std::unique_ptr<Transfer>> riders;
        for (auto it = queued_.begin(); it != queued_.end();) {
            if ((*it)->batch.get() == batch) {
                for (auto& rider : (*it)->riders) riders.push_back(std::move(rider));
                (*it)->riders.clear();
                cancelled.push_back(std::move(*it));
                it = queued_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& rider : riders) {
            if (rider->batch.get() == batch) {
                cancelled.push_back(std::move(rider));
            } else {
                queued_.push_front(std::move(rider));
            }
        }
    }
    for (auto& transfer : cancelled) transfer->Complete(Cancelled());
}

void DownloadPool::Hold(std::size_t bytes) {
    const std::size_t now = held_.fetch_add(bytes) + bytes;
    std::size_t most = mostHeld_.load();
    while (now > most && !mostHeld_.compare_exchange_weak(most, now)) {
    }
}

void DownloadPool::Release(std::size_t bytes) {
    if (bytes == 0) return;
    held_.fetch_sub(bytes);
    // A transfer may be waiting for room. (Only then: a wake-up costs the driving thread a
    // round over every transfer, and bytes are given back as often as downloads are taken.)
    if (roomWanted_.load() && driver_->multi) curl_multi_wakeup(driver_->multi.get());
}

std::size_t DownloadPool::Write(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    DownloadPool& pool = *transfer.pool;
    const std::size_t bytes = size * count;
    if (transfer.counted + bytes > pool.limits_.freeBytes && !transfer.Wanted() &&
        pool.held_.load() + bytes > pool.limits_.heldBytes) {
        transfer.paused = true;
        pool.roomWanted_.store(true);
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t written = WriteBody(data, size, count, &transfer.exchange->capture());
    if (written == bytes) {
        transfer.counted += bytes;
        pool.Hold(bytes);
    }
    return written;
}

void DownloadPool::EndTransfer(Transfer& transfer) {
    Driver& driver = *driver_;
    driver.LeaveConnection(transfer);
    if (--driver.perHost[transfer.hostKey] == 0) driver.perHost.erase(transfer.hostKey);
    std::lock_guard lock(mutex_);
    --running_;
}

void DownloadPool::StartTransfers(std::vector<std::unique_ptr<Transfer>>& starting) {
    Driver& driver = *driver_;
    for (auto& transfer : starting) {
        Transfer& t = *transfer;
        if (t.request.policy != nullptr) {
            std::string refused = t.request.policy->Refusal(t.request.url);
            if (!refused.empty()) {
                DownloadResult result;
                result.web.fault = WebFault::NotSent;
                result.refused = std::move(refused);
                EndTransfer(t);
                t.Complete(std::move(result));
                continue;
            }
        }
        // An address already on its way (with the same limits) is not asked twice at once:
        // this download ends with that one's result.
        if (auto same = driver.byAddress.find(t.request.url);
            same != driver.byAddress.end() &&
            same->second->request.maxBodyBytes == t.request.maxBodyBytes &&
            same->second->request.timeoutSeconds == t.request.timeoutSeconds) {
            EndTransfer(t);
            same->second->riders.push_back(std::move(transfer));
            continue;
        }
        t.exchange = std::make_unique<Exchange>(PictureRequest(t.request));
        const WebFault fault = t.exchange->Start();
        CURL* handle = t.exchange->handle();
        // Until the first TLS connection to a host tells (by ALPN) whether it multiplexes, the
        // transfers to it wait for that one rather than open connections of their own. Plain
        // HTTP never multiplexes here, and libcurl would only learn it from the first answer.
        const long pipeWait = t.parts.https ? 1L : 0L;
        // libcurl's word that the hop has its connection, or that it opens one of its own.
        curl_prereq_callback connected = [](void* user, char*, char*, int, int localPort) {
            auto& hop = *static_cast<Transfer*>(user);
            hop.pool->driver_->Connected(hop, localPort);
            return static_cast<int>(CURL_PREREQFUNC_OK);
        };
        curl_sockopt_callback connecting = [](void* user, curl_socket_t, curlsocktype) {
            static_cast<Transfer*>(user)->connecting = true;
            return static_cast<int>(CURL_SOCKOPT_OK);
        };
        if (fault != WebFault::None ||
            curl_easy_setopt(handle, CURLOPT_PIPEWAIT, pipeWait) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, connected) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_PREREQDATA, &t) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, connecting) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &t) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadPool::Write) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t) != CURLE_OK ||
            curl_multi_add_handle(driver.multi.get(), handle) != CURLM_OK) {
            DownloadResult failed;
            failed.web.fault = fault == WebFault::None ? WebFault::NotSent : fault;
            EndTransfer(t);
            t.Complete(std::move(failed));
            continue;
        }
        driver.byAddress.emplace(t.request.url, &t);
        driver.running.emplace(handle, std::move(transfer));
    }
}

bool DownloadPool::FinishTransfers() {
    Driver& driver = *driver_;
    bool ended = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(driver.multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not outlive the handle's removal.
        CURL* const handle = message->easy_handle;
        const CURLcode code = message->data.result;
        auto found = driver.running.find(handle);
        if (found == driver.running.end()) continue;
        Transfer& t = *found->second;
        curl_multi_remove_handle(driver.multi.get(), handle);
        long version = 0;
        if (curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version) != CURLE_OK) version = 0;
        if (version == CURL_HTTP_VERSION_2_0) {
            driver.multiplexed.insert(t.hostKey);
        } else if ((version == CURL_HTTP_VERSION_1_1 || version == CURL_HTTP_VERSION_1_0) &&
                   t.exchange->parts().https && driver.multiplexed.count(t.hostKey) == 0 &&
                   driver.http1.insert(t.hostKey).second) {
            TakeBackWaiting(t.hostKey, handle);
        }
        if (t.exchange->HopEnded(code)) {
            // A redirect: the next hop counts against its own host, on a connection of its own.
            driver.LeaveConnection(t);
            MoveToHost(t, t.exchange->parts());
            if (curl_multi_add_handle(driver.multi.get(), handle) == CURLM_OK) continue;
            t.exchange->result() = WebResult();
            t.exchange->result().fault = WebFault::NotSent;
        }
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        driver.running.erase(found);
        EndTransfer(*transfer);
        if (auto same = driver.byAddress.find(transfer->request.url);
            same != driver.byAddress.end() && same->second == transfer.get()) {
            driver.byAddress.erase(same);
        }
        DownloadResult result;
        result.web = std::move(transfer->exchange->result());
        if (!TryAgain(*transfer, result)) transfer->Complete(std::move(result));
        ended = true;
    }
    return ended;
}

void DownloadPool::TakeBackWaiting(const std::string& hostKey, void* ended) {
    Driver& driver = *driver_;
    std::vector<std::unique_ptr<Transfer>> back;
    for (auto it = driver.running.begin(); it != driver.running.end();) {
        Transfer& t = *it->second;
        // One that opens a connection keeps it: taken back, it would leave the host a
        // handshake broken off and open another for it later.
        if (it->first == ended || t.hostKey != hostKey || t.connected || t.connecting) {
            ++it;
            continue;
        }
        curl_multi_remove_handle(driver.multi.get(), it->first);
        EndTransfer(t);
        if (auto same = driver.byAddress.find(t.request.url);
            same != driver.byAddress.end() && same->second == &t) {
            driver.byAddress.erase(same);
        }
        t.exchange.reset();
        t.paused = false;
        Release(t.counted);
        t.counted = 0;
        t.hostKey = HostKey(t.parts);  // it starts again at the address asked
        back.push_back(std::move(it->second));
        it = driver.running.erase(it);
    }
    // Ahead of the transfers queued after them; no try was made, so none is counted.
    std::lock_guard lock(mutex_);
    for (auto it = back.rbegin(); it != back.rend(); ++it) queued_.push_front(std::move(*it));
}

void DownloadPool::MoveToHost(Transfer& transfer, const AddressParts& parts) {
    const std::string hostKey = HostKey(parts);
    if (hostKey == transfer.hostKey) return;
    Driver& driver = *driver_;
    if (--driver.perHost[transfer.hostKey] == 0) driver.perHost.erase(transfer.hostKey);
    ++driver.perHost[hostKey];
    transfer.hostKey = hostKey;
}

bool DownloadPool::TryAgain(Transfer& transfer, DownloadResult& result) {
    const DownloadRequest& request = transfer.request;
    if (request.policy == nullptr) return false;
    const bool again = request.policy->Ended(request.url, result.web);
    if (!again || transfer.tried >= request.tries) return false;
    auto next = std::make_unique<Transfer>();
    next->pool = this;
    next->batch = transfer.batch;
    next->index = transfer.index;
    next->preferred = transfer.preferred;
    next->request = request;
    next->parts = transfer.parts;
    next->hostKey = HostKey(transfer.parts);  // the try starts at the address asked again
    next->tried = transfer.tried + 1;
    next->earlier = std::move(transfer.earlier);
    next->riders = std::move(transfer.riders);
    // Enough of the failed body to tell what it was (a page, an empty answer).
    result.web.body.resize(std::min(result.web.body.size(), kEarlierBodyBytes));
    result.web.body.shrink_to_fit();
    next->earlier.push_back(std::move(result.web));
    const auto pause = static_cast<std::size_t>(transfer.tried - 1) < request.retryPauses.size()
                           ? request.retryPauses[static_cast<std::size_t>(transfer.tried - 1)]
                           : std::chrono::milliseconds(0);
    next->notBefore = Clock::now() + pause;
    // The failed try's bytes are dropped.
    Release(transfer.counted);
    transfer.counted = 0;
    // Ahead of the queued first tries, which have not waited yet. A stop or the pool's end
    // cancels it with the rest of the queue.
    std::lock_guard lock(mutex_);
    queued_.push_front(std::move(next));
    return true;
}

void DownloadPool::Drive() {
    Driver& driver = *driver_;
    CURLM* const multi = driver.multi.get();
    if (multi == nullptr) return;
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
                    int most = limits_.perHost;
                    if (driver.multiplexed.count(transfer.hostKey) != 0) {
                        // The streams of the connections it has, and one more transfer to open
                        // the next connection while those are full; until that one has its
                        // connection, no other starts, so that one connection is opened at a
                        // time.
                        const int inUse = driver.ConnectionsInUse(transfer.hostKey);
                        most = limits_.streamsPerConnection * std::max(1, inUse) +
                               (inUse < limits_.connectionsPerMultiplexedHost ? 1 : 0);
                    } else if (transfer.parts.https && driver.http1.count(transfer.hostKey) == 0) {
                        // A TLS host not heard from yet: all wait for its first connection.
                        most = limits_.streamsPerConnection;
                    }
                    if (onHost >= most) {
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
                EndTransfer(*transfer);
                transfer->Complete(Cancelled());
            }
            driver.running.clear();
            driver.byAddress.clear();
        }
        StartTransfers(starting);

        // Transfers that stopped reading for the byte limit go on when there is room again, or
        // at once when a caller waits for them.
        bool stillPaused = false;
        for (auto& [handle, transfer] : driver.running) {
            if (transfer->paused &&
                (transfer->Wanted() || held_.load() + limits_.freeBytes <= limits_.heldBytes)) {
                transfer->paused = false;
                curl_easy_pause(handle, CURLPAUSE_CONT);
            }
            stillPaused = stillPaused || transfer->paused;
        }
        roomWanted_.store(stillPaused);
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        if (FinishTransfers()) continue;  // free places: start what waits for them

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
