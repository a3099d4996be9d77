// A pool of GET downloads on libcurl's multi interface, as browsers load the pictures of a
// page: at most 128 transfers at once in all; 6 per host on as many connections over HTTP/1.1,
// and to a host that offers HTTP/2 up to 64 streams on a connection and two connections (the
// transfers to a TLS host start together and wait for the first connection to tell whether it
// multiplexes; when it does not, those without a connection go back to the queue, to keep to
// 6; when it does, the second connection opens once the first is full); connections kept
// alive and reused from one request to the next. One thread
// drives every transfer; the threads that want downloads hand over a batch and wait for it,
// taking each download as it ends.
//
// Each request is the GET that WebClient::Fetch makes of an address alone (DescribeWebRequest):
// the same header lines, the shared cookie store, redirects followed by the same rules, the
// same time-out default; HTTP/2 is offered where WebClient keeps to HTTP/1.1. A request may
// ask for further tries of a failed download: they wait for their pause in the pool's queue,
// so the retries of many addresses run side by side. An address is asked once at a time: a
// download handed over while the same address (with the same limits) is on its way ends with
// that one's result.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "web/request_text.h"
#include "web/web_result.h"

namespace tessaloom {

// What the caller knows of its addresses, asked on the pool's driving thread (so it must be
// thread-safe and quick, and must not call into the pool): before every try whether it is to
// be made, after every try whether another may mend it.
class DownloadPolicy {
public:
    virtual ~DownloadPolicy() = default;
    // Why the try is not to be made (the download then ends at once with this reason, GBK);
    // empty: make it.
    virtual std::string Refusal(const std::string& url) = 0;
    // A try of the address ended so (told of every try); true when another try may mend it.
    virtual bool Ended(const std::string& url, const WebResult& result) = 0;
};

struct DownloadResult;

struct DownloadRequest {
    std::string url;
    int timeoutSeconds = 0;  // the whole exchange; 0: WebClient's default
    // The longest body taken; a longer answer is aborted as it arrives (WebFault::TooLarge).
    // 0: kDefaultBodyCap.
    std::size_t maxBodyBytes = 0;
    // The transfer starts no sooner than this after it was handed over (a pause before a
    // retry); the pool's other transfers go on meanwhile.
    std::chrono::milliseconds delay{0};
    // Tries in all. A try the policy finds worth repeating is made again after
    // retryPauses[try - 1] (none past the list's end) while tries remain.
    int tries = 1;
    std::vector<std::chrono::milliseconds> retryPauses;
    // None: every try is made and none repeated. It must outlive the pool's driving thread.
    DownloadPolicy* policy = nullptr;
    // Told once how the download ended for good (its last try, a refusal or a cancellation),
    // before its batch holds the result, on the thread that ends it (most often the driving
    // thread): quick, thread-safe, and calling nothing of the pool. It may take what it wants
    // of the result; the batch receives the rest. Downloads that rode on this one's address
    // are told by their own.
    std::function<void(DownloadResult&)> ended;
};

// How one download ended: what WebClient::Exchange gives for the same GET, unless the pool
// stopped first.
struct DownloadResult {
    bool cancelled = false;  // the pool stopped before the download ended; `web` is empty
    WebResult web;
    // The policy's reason when a try was not made (`web` then is NotSent); else empty.
    std::string refused;
    // The tries before the last one, in order, each with at most the first 32 bytes of its
    // body.
    std::vector<WebResult> earlierTries;
};

struct DownloadLimits {
    int total = 128;  // transfers at once
    // Transfers at once to one host (name and port): one connection each over HTTP/1.1, as
    // browsers keep. A host that answered over HTTP/2 multiplexes them as streams: up to
    // `streamsPerConnection` on a connection, and a second connection once the first is full,
    // so that a CDN serving a whole run is not held to one connection's round of streams. (A
    // server that allows fewer streams gets no more on a connection; libcurl then opens
    // further connections, up to `perHost`.)
    int perHost = 6;
    int streamsPerConnection = 64;
    int connectionsPerMultiplexedHost = 2;
    // Answer bytes the pool holds at most, in transfers running and in results not yet taken.
    // Past it a transfer stops reading (the server waits) until bytes are taken, unless a
    // caller waits for that very download; each transfer reads its first `freeBytes` anyway.
    // With the 20 MB picture cap and five callers this bounds the pool near
    // heldBytes + 5 × 20 MB + total × freeBytes.
    std::size_t heldBytes = std::size_t{96} << 20;
    std::size_t freeBytes = std::size_t{256} << 10;
};

class DownloadPool;

// The downloads one caller handed over. The caller takes them as they end with Next(), on its
// own thread, and may hand over more (a retry) before it has taken them all.
class DownloadBatch {
public:
    // Cancels what is still queued; downloads already running end unseen.
    ~DownloadBatch();
    DownloadBatch(const DownloadBatch&) = delete;
    DownloadBatch& operator=(const DownloadBatch&) = delete;

    // Waits until one more of the batch's downloads has ended and returns its index (in the
    // order handed over, across Add calls); none when every download has been taken.
    std::optional<std::size_t> Next();
    // Waits for the download with this index (not taken yet) and takes it. It goes first: it
    // starts before the queued downloads of every batch and never waits for the byte limit.
    DownloadResult& Wait(std::size_t index);
    // The download goes first, as in Wait, for a caller that waits for it in another way.
    void Prefer(std::size_t index);
    // The result of a download Next() or Wait() returned. Valid until the batch is destroyed.
    DownloadResult& Result(std::size_t index);
    // Hands over one more download; returns its index.
    std::size_t Add(DownloadRequest request);
    // The requests handed over, by index.
    const DownloadRequest& Request(std::size_t index) const;

private:
    friend class DownloadPool;
    struct Shared;
    explicit DownloadBatch(DownloadPool& pool);
    DownloadPool& pool_;
    std::shared_ptr<Shared> shared_;
};

class DownloadPool {
public:
    explicit DownloadPool(DownloadLimits limits = {});
    // Cancels whatever is still queued or running and ends the driving thread. No caller may
    // still be waiting on a batch.
    ~DownloadPool();
    DownloadPool(const DownloadPool&) = delete;
    DownloadPool& operator=(const DownloadPool&) = delete;

    // Hands over the requests; the batch lives on its own (it may outlive nothing but the
    // pool).
    std::unique_ptr<DownloadBatch> Start(std::vector<DownloadRequest> requests);
    // Hands over the requests and waits for all of them; results in the order given.
    std::vector<DownloadResult> FetchAll(std::vector<DownloadRequest> requests);

    // While paused no queued download starts; those running finish.
    void SetPaused(bool paused);
    // Every queued and running download ends at once as cancelled, and so does every one
    // handed over afterwards. For good: a stopped pool does not start again.
    void Stop();
    bool Stopped() const;

    // Transfers running now, and the most that ran at once so far.
    int Running() const;
    int MostRunning() const;
    // Answer bytes held now, and the most held at once so far.
    std::size_t HeldBytes() const { return held_.load(); }
    std::size_t MostHeldBytes() const { return mostHeld_.load(); }

private:
    friend class DownloadBatch;
    struct Transfer;
    struct Driver;

    void Enqueue(const std::shared_ptr<DownloadBatch::Shared>& batch, std::size_t index,
                 const DownloadRequest& request);
    void Prefer(const DownloadBatch::Shared* batch, std::size_t index);
    void CancelQueued(const DownloadBatch::Shared* batch);
    // Bytes held, counted up as answers arrive and down as results are taken or dropped.
    void Hold(std::size_t bytes);
    void Release(std::size_t bytes);
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* user);
    void Drive();
    // On the driving thread: adds the transfers to the multi handle (a transfer that cannot
    // start completes at once), hands the finished ones their results (true when any did), and
    // gives a transfer's places back.
    void StartTransfers(std::vector<std::unique_ptr<Transfer>>& starting);
    bool FinishTransfers();
    void EndTransfer(Transfer& transfer);
    // A redirect took the transfer to `parts`: it counts against that host from now on.
    void MoveToHost(Transfer& transfer, const AddressParts& parts);
    // The host turned out to speak HTTP/1: its transfers that still wait for a connection
    // (neither on one nor opening one; all but `ended`, which has just finished) go back to the
    // queue, to start within its limit of connections.
    void TakeBackWaiting(const std::string& hostKey, void* ended);
    // Queues the transfer's next try when its policy asks for one and tries remain; true when
    // it did (the result then joins the earlier tries).
    bool TryAgain(Transfer& transfer, DownloadResult& result);

    const DownloadLimits limits_;
    std::unique_ptr<Driver> driver_;

    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> queued_;
    bool paused_ = false;
    bool stopped_ = false;
    bool closing_ = false;
    int running_ = 0;
    int mostRunning_ = 0;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> mostHeld_{0};
    // A running transfer stopped reading for the byte limit: giving bytes back, or waiting for
    // a download, wakes the driving thread.
    std::atomic<bool> roomWanted_{false};
    std::thread thread_;
};

}  // namespace tessaloom
