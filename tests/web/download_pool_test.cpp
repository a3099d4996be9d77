/*
 * Tests the download pool against a local picture host, GatedHost, which holds each /held/ request
 * at a shut gate and counts the requests in progress: in all, by their Host header, and by the
 * client port they came from. A test hands requests to the pool, often with FetchAll on a thread
 * of its own, waits with Eventually until the expected number sit at the gate, checks the pool's
 * counters, then opens the gate and checks the results. RawServer covers the ways a transfer can
 * fail. Batches cover pause, retries, waiting and byte limits. Each test clears the cookie store
 * before and after, since the requests use it.
 */
#include "web/download_pool.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "web/test_servers.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using test::HttpReply;
using test::RawServer;

// Polls until the condition holds or the bound passes (the bound only keeps a broken pool from
// hanging the test).
template <typename Condition>
bool Eventually(Condition condition) {
    // At most 6000 rounds of 5 ms, about 30 seconds; the condition is tested before each sleep, so
    // one that already holds costs no wait.
    for (int i = 0; i < 6000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Tested once more so that a condition that came true during the last sleep is still reported
    // as holding.
    return condition();
}

// A picture host on 127.0.0.1 that holds the requests to /held/ until the test opens its gate,
// and counts the requests in progress: in all and by the host each names, now and at most, and
// the connections they came on.
class GatedHost {
public:
    // Routes are set before binding. The listen queue is widened after the bind and before the
    // accept loop starts on its thread.
    GatedHost() {
        // Each held request blocks a server thread at the gate, so the pool must be wider than the
        // most held at once: 128 by the pool's default, plus room for the other routes.
        server_.new_task_queue = [] { return new httplib::ThreadPool(140); };
        // A kept connection is never closed for its count of requests, so Connections() measures
        // the reuse of the pool's connections.
        server_.set_keep_alive_max_count(100000);
        server_.set_keep_alive_timeout(1);  // a stop waits for idle kept connections
        server_.set_tcp_nodelay(true);
        // Enter is counted before the wait and Leave after it, so Current() is the number waiting
        // at the gate; once open_ is set, later requests pass straight through.
        server_.Get("/held/.*",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        // The Host header carries the port too, which is why MostOn looks up host
                        // + ":" + port.
                        const std::string host = request.get_header_value("Host");
                        Enter(host, request.remote_port);
                        {
                            std::unique_lock lock(mutex_);
                            opened_.wait(lock, [this] { return open_; });
                        }
                        Leave(host);
                        // The body names the path, so each result can be matched to its own
                        // request.
                        response.set_content("picture " + request.path, "image/jpeg");
                    });
        server_.Get("/big/.*", [](const httplib::Request& request, httplib::Response& response) {
            // 512 KB of the path's last character: "/big/c" gives 524288 bytes of 'c'.
            response.set_content(std::string(512 * 1024, request.path.back()), "image/jpeg");
        });
        server_.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "pool=1; Path=/");
            response.set_content("set", "text/plain");
        });
        server_.Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("no such picture", "text/html");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/cookie");
        });
        // Binds to a free port on loopback only; Base() builds every address from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        WidenListenQueue();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        Eventually([this] { return server_.is_running(); });
    }
    // The gate is opened first: a handler still waiting at it would never return, and stop and
    // join would hang.
    ~GatedHost() {
        Open();
        server_.stop();
        thread_.join();
    }

    std::string Base(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_);
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int Current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }
    int Most() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    int MostOn(const std::string& host) const {
        std::lock_guard lock(mutex_);
        // Hosts never seen give 0, not a new map entry.
        auto found = mostByHost_.find(host + ":" + std::to_string(port_));
        return found == mostByHost_.end() ? 0 : found->second;
    }
    int Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t Connections() const {
        std::lock_guard lock(mutex_);
        // Each connection is counted once, by its client port.
        return clientPorts_.size();
    }

private:
    // httplib listens with a backlog of 5; a pool's first burst of connections needs more.
    void WidenListenQueue() const {
        // Asks each descriptor whether it is a listening IPv4 socket on this port; getsockopt
        // fails on non-sockets, which are skipped.
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int listening = 0;
            socklen_t flagLength = sizeof listening;
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 &&
                listening &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port_) {
                ::listen(fd, SOMAXCONN);
            }
        }
    }
    void Enter(const std::string& host, int clientPort) {
        std::lock_guard lock(mutex_);
        ++requests_;
        clientPorts_.insert(clientPort);
        // most_ keeps the peak of current_: 16 in the first test.
        most_ = std::max(most_, ++current_);
        // operator[] starts a host at zero the first time it is named.
        mostByHost_[host] = std::max(mostByHost_[host], ++currentByHost_[host]);
    }
    void Leave(const std::string& host) {
        std::lock_guard lock(mutex_);
        --current_;
        --currentByHost_[host];
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int current_ = 0;
    int most_ = 0;
    int requests_ = 0;
    std::map<std::string, int> currentByHost_;
    std::map<std::string, int> mostByHost_;
    std::set<int> clientPorts_;
};

// Makes count requests to the named host, each with its own path, /held/<name>/<i>.jpg.
std::vector<DownloadRequest> HeldPictures(const GatedHost& host, const std::string& name,
                                          int count) {
    std::vector<DownloadRequest> requests;
    for (int i = 0; i < count; ++i) {
        requests.push_back({host.Base(name) + "/held/" + name + "/" + std::to_string(i) + ".jpg"});
    }
    return requests;
}

class DownloadPoolTest : public ::testing::Test {
protected:
    void SetUp() override { WebClient::ClearCookieStore(); }
    void TearDown() override { WebClient::ClearCookieStore(); }
};

TEST_F(DownloadPoolTest, RunsSixteenAtOnceSixPerHostOnKeptConnections) {
    GatedHost host;
    // Sixteen in all and six per host, the figures the test's checks use.
    DownloadPool pool({16, 6});
    std::vector<DownloadRequest> requests;
    for (const char* name : {"a.localhost", "b.localhost", "127.0.0.1"}) {
        auto some = HeldPictures(host, name, 20);
        requests.insert(requests.end(), some.begin(), some.end());
    }
    std::vector<DownloadResult> results;
    // FetchAll returns only once every request has ended, so it runs on a thread while this one
    // watches the gate.
    std::thread worker([&] { results = pool.FetchAll(requests); });
    // Six for each name-and-port, then the total of sixteen: 6 + 6 + 4.
    EXPECT_TRUE(Eventually([&] { return host.Current() == 16; })) << host.Current();
    EXPECT_EQ(pool.Running(), 16);
    host.Open();
    worker.join();

    ASSERT_EQ(results.size(), 60u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(requests[i].url);
        EXPECT_FALSE(results[i].cancelled);
        EXPECT_TRUE(results[i].web.Ok());
        EXPECT_EQ(results[i].web.status, 200);
        // Results come in request order: the path from "/held/" on must match the echoed body.
        const std::string path = requests[i].url.substr(requests[i].url.find("/held/"));
        EXPECT_EQ(results[i].web.body, "picture " + path);
    }
    EXPECT_EQ(host.Most(), 16);
    EXPECT_EQ(pool.MostRunning(), 16);
    for (const char* name : {"a.localhost", "b.localhost", "127.0.0.1"}) {
        EXPECT_LE(host.MostOn(name), 6) << name;
    }
    // Sixty pictures over the connections of the first burst, give or take one that the
    // server closed while idle.
    EXPECT_LE(host.Connections(), 20u);
    EXPECT_EQ(pool.Running(), 0);
}

// By default the pool's total in all (128), each HTTP/1.1 host with its six: one host more than
// the total needs would take more.
TEST_F(DownloadPoolTest, RunsItsTotalAtOnceByDefault) {
    GatedHost host;
    DownloadPool pool;
    // With the default of 128, the loop makes 128 / 6 + 1 = 22 hosts of six, 132 requests, so the
    // total and not the hosts is the limit reached.
    const int total = DownloadLimits{}.total;
    std::vector<DownloadRequest> requests;
    // Six to a host, on more hosts than the total needs.
    for (int i = 1; i <= total / 6 + 1; ++i) {
        auto some = HeldPictures(host, "h" + std::to_string(i) + ".localhost", 6);
        requests.insert(requests.end(), some.begin(), some.end());
    }
    std::vector<DownloadResult> results;
    std::thread worker([&] { results = pool.FetchAll(requests); });
    EXPECT_TRUE(Eventually([&] { return host.Current() == total; })) << host.Current();
    EXPECT_EQ(pool.Running(), total);
    host.Open();
    worker.join();
    EXPECT_EQ(pool.MostRunning(), total);
    for (const DownloadResult& result : results) EXPECT_EQ(result.web.status, 200);
}

TEST_F(DownloadPoolTest, KeepsThePerHostLimitForOneHost) {
    GatedHost host;
    DownloadPool pool({16, 6});
    std::vector<DownloadResult> results;
    std::thread worker([&] { results = pool.FetchAll(HeldPictures(host, "127.0.0.1", 30)); });
    ASSERT_TRUE(Eventually([&] { return host.Current() == 6; }));
    EXPECT_EQ(pool.Running(), 6);
    host.Open();
    worker.join();
    EXPECT_EQ(host.MostOn("127.0.0.1"), 6);
    EXPECT_EQ(host.Requests(), 30);
    // Six connections for six at once, with room for two more.
    EXPECT_LE(host.Connections(), 8u);
    for (const DownloadResult& result : results) EXPECT_EQ(result.web.status, 200);
}

TEST_F(DownloadPoolTest, StopCancelsQueuedAndRunningDownloads) {
    GatedHost host;
    DownloadPool pool;
    std::vector<DownloadRequest> requests = HeldPictures(host, "a.localhost", 20);
    auto more = HeldPictures(host, "b.localhost", 20);
    requests.insert(requests.end(), more.begin(), more.end());
    std::vector<DownloadResult> first;
    std::vector<DownloadResult> second;
    // Two callers share one pool; six each run on a.localhost and on b.localhost, hence 12 at the
    // gate.
    std::thread one([&] { first = pool.FetchAll({requests.begin(), requests.begin() + 20}); });
    std::thread two([&] { second = pool.FetchAll({requests.begin() + 20, requests.end()}); });
    ASSERT_TRUE(Eventually([&] { return host.Current() == 12; }));
    pool.Stop();  // the gate stays shut: the running ones end only by being cancelled
    one.join();
    two.join();
    for (const auto* results : {&first, &second}) {
        ASSERT_EQ(results->size(), 20u);
        for (const DownloadResult& result : *results) {
            EXPECT_TRUE(result.cancelled);
            EXPECT_TRUE(result.web.body.empty());
        }
    }
    // Only the twelve that started reached the server; the 28 queued were cancelled unsent.
    EXPECT_EQ(host.Requests(), 12);
    EXPECT_EQ(pool.Running(), 0);
    EXPECT_TRUE(pool.Stopped());
    // What is handed over afterwards ends at once, unsent.
    std::vector<DownloadResult> late = pool.FetchAll(HeldPictures(host, "c.localhost", 3));
    ASSERT_EQ(late.size(), 3u);
    for (const DownloadResult& result : late) EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(host.Requests(), 12);
}

TEST_F(DownloadPoolTest, PauseHoldsQueuedDownloadsWhileRunningOnesFinish) {
    GatedHost host;
    DownloadPool pool;
    // Start returns at once; the batch hands back each finished index through Next.
    std::unique_ptr<DownloadBatch> batch = pool.Start(HeldPictures(host, "127.0.0.1", 4));
    ASSERT_TRUE(Eventually([&] { return host.Current() == 4; }));
    // Paused after the four have started, so only the requests added from here on wait.
    pool.SetPaused(true);
    for (int i = 0; i < 3; ++i) {
        // /cookie is not gated: had the pause not held them, these would have ended before the
        // pictures.
        batch->Add({host.Base() + "/cookie"});
    }
    host.Open();
    for (int i = 0; i < 4; ++i) {
        std::optional<std::size_t> index = batch->Next();
        ASSERT_TRUE(index);
        EXPECT_LT(*index, 4u);  // the held ones end first: the others wait for the resume
        EXPECT_EQ(batch->Result(*index).web.status, 200);
    }
    EXPECT_EQ(pool.Running(), 0);
    pool.SetPaused(false);
    std::set<std::size_t> rest;
    while (std::optional<std::size_t> index = batch->Next()) {
        rest.insert(*index);
        EXPECT_EQ(batch->Result(*index).web.status, 200);
    }
    // Added requests take the next indices, after the first four.
    EXPECT_EQ(rest, (std::set<std::size_t>{4, 5, 6}));
}

TEST_F(DownloadPoolTest, ResultsCarryTheAnswerOrHowItFailed) {
    GatedHost host;
    RawServer reset(RawServer::Mode::Reset);
    RawServer silent(RawServer::Mode::Silent);
    int closedPort = 0;
    {
        RawServer gone(RawServer::Mode::Reply, HttpReply("", "x"));
        closedPort = gone.port();
    }
    DownloadPool pool;
    // Sets the cookie pool=1 through WebClient, to show that the pool's requests send it.
    WebClient::Fetch({host.Base() + "/set-cookie"});
    struct Case {
        DownloadRequest request;
        WebFault fault;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        // A redirect is followed, and the stored cookie goes out.
        {{host.Base() + "/moved"}, WebFault::None, 200, "pool=1"},
        // An error answer is an answer.
        {{host.Base() + "/missing"}, WebFault::None, 404, "no such picture"},
        {{host.Base() + "/missing", 0, 5}, WebFault::TooLarge, 404, ""},
        {{reset.base() + "/p.jpg"}, WebFault::Reset, 0, ""},
        {{"http://127.0.0.1:" + std::to_string(closedPort) + "/p.jpg"}, WebFault::Refused, 0, ""},
        {{silent.base() + "/p.jpg", 1}, WebFault::TimedOut, 0, ""},
        {{"http://127.0.0.1:0x/p.jpg"}, WebFault::BadAddress, 0, ""},
    };
    std::vector<DownloadRequest> requests;
    for (const Case& c : cases) requests.push_back(c.request);
    std::vector<DownloadResult> results = pool.FetchAll(requests);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].request.url);
        EXPECT_FALSE(results[i].cancelled);
        EXPECT_EQ(results[i].web.fault, cases[i].fault);
        EXPECT_EQ(results[i].web.status, cases[i].status);
        EXPECT_EQ(results[i].web.body, cases[i].body);
        const bool failed = cases[i].fault != WebFault::None;
        // Every failure carries error text except the last row, the bad address, whose text is
        // expected empty; answers carry none.
        EXPECT_EQ(results[i].web.errorText.empty(), !failed || i == cases.size() - 1);
    }
}

TEST_F(DownloadPoolTest, SendsTheRequestWebClientSends) {
    RawServer server(RawServer::Mode::Reply, HttpReply("", "GIF89a"));
    // The escaped space and the literal "&amp;" must reach the server the same way from both
    // senders.
    const std::string url = server.base() + "/pic/a%20b.gif?x=1&amp;y=2";
    WebRequest request;
    request.url = url;
    EXPECT_EQ(WebClient::Fetch(request), "GIF89a");
    DownloadPool pool;
    std::vector<DownloadResult> results = pool.FetchAll({{url}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].web.body, "GIF89a");
    ASSERT_EQ(server.requests().size(), 2u);
    // The pool's request, the second, matches WebClient's byte for byte.
    EXPECT_EQ(server.requests()[1], server.requests()[0]);
}

TEST_F(DownloadPoolTest, ABatchTakesRetriesAfterAPause) {
    GatedHost host;
    host.Open();
    DownloadPool pool;
    std::unique_ptr<DownloadBatch> batch =
        pool.Start({{host.Base() + "/missing"}, {host.Base() + "/cookie"}});
    int tries = 0;
    std::vector<int> statuses;
    while (std::optional<std::size_t> index = batch->Next()) {
        const WebResult& result = batch->Result(*index).web;
        statuses.push_back(result.status);
        // Each 404 is added again until tries reaches 3: two retries, so three 404s and one 200 in
        // all.
        if (result.status == 404 && ++tries < 3) {
            DownloadRequest again = batch->Request(*index);
            // The retry waits 20 ms. Next goes on returning indices while added requests are still
            // due.
            again.delay = std::chrono::milliseconds(20);
            batch->Add(again);
        }
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 404, 404}));
    // Requests() counts only /held/ requests, and none were made.
    EXPECT_EQ(host.Requests(), 0);  // none of these is held
}

TEST_F(DownloadPoolTest, AWaitedDownloadGoesFirst) {
    GatedHost host;
    // One in all, so the gated picture blocks every later request until the gate opens.
    DownloadPool pool({1, 1});
    std::unique_ptr<DownloadBatch> batch = pool.Start(HeldPictures(host, "127.0.0.1", 1));
    ASSERT_TRUE(Eventually([&] { return host.Current() == 1; }));
    for (int i = 1; i <= 5; ++i) batch->Add({host.Base() + "/cookie?n=" + std::to_string(i)});
    host.Open();
    // The last one handed over is waited for: it starts next, before the four queued ahead.
    EXPECT_EQ(batch->Wait(5).web.status, 200);
    EXPECT_EQ(host.Requests(), 1);
    std::set<std::size_t> rest;
    while (std::optional<std::size_t> index = batch->Next()) rest.insert(*index);
    EXPECT_EQ(rest, (std::set<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(DownloadPoolTest, HoldsNoMoreAnswerBytesThanItsLimit) {
    GatedHost host;
    host.Open();
    DownloadLimits limits;
    limits.heldBytes = 1 << 20;
    // A megabyte held in all, against twelve answers of 512 KB: 6 MB if all were held at once.
    limits.freeBytes = 64 << 10;
    DownloadPool pool(limits);
    std::vector<DownloadRequest> requests;
    for (int i = 0; i < 12; ++i) {
        // Hosts h0, h1 and h2 in turn, paths /big/a to /big/l.
        requests.push_back({host.Base("h" + std::to_string(i % 3) + ".localhost") + "/big/" +
                            static_cast<char>('a' + i)});
    }
    std::unique_ptr<DownloadBatch> batch = pool.Start(requests);
    // Taken one by one in order, as a worker takes its pictures: the others wait for room.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const WebResult& result = batch->Wait(i).web;
        EXPECT_EQ(result.fault, WebFault::None);
        EXPECT_EQ(result.body, std::string(512 * 1024, static_cast<char>('a' + i)));
        // Replacing the result gives its bytes back, making room for the answers still waiting.
        batch->Result(i) = DownloadResult();
    }
    // Every index was taken by Wait, so none is left for Next.
    EXPECT_FALSE(batch->Next());
    // The limit, one waited answer beyond it, and each transfer's free start (a read of up to
    // 16 KB may pass the line).
    EXPECT_LE(pool.MostHeldBytes(), (1u << 20) + (512u << 10) + 16 * ((64u + 16) << 10));
    // More than one answer was held at some point, so the downloads overlapped.
    EXPECT_GT(pool.MostHeldBytes(), 512u << 10);
    EXPECT_EQ(pool.HeldBytes(), 0u);
}

TEST_F(DownloadPoolTest, ManyCallersAtOnce) {
    GatedHost host;
    host.Open();
    // Four in all and two per host, checked below against the peaks seen.
    DownloadPool pool({4, 2});
    std::vector<std::thread> callers;
    std::mutex mutex;
    int ok = 0;
    for (int caller = 0; caller < 5; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 4; ++round) {
                // Even callers use a.localhost and odd ones b.localhost; caller n fetches 3 + n
                // pictures in each of four rounds.
                auto results = pool.FetchAll(HeldPictures(
                    host, caller % 2 == 0 ? "a.localhost" : "b.localhost", 3 + caller));
                std::lock_guard lock(mutex);
                for (const DownloadResult& result : results) ok += result.web.status == 200;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    // 4 × (3 + 4 + 5 + 6 + 7) = 100 answers, every one a 200.
    EXPECT_EQ(ok, 4 * (3 + 4 + 5 + 6 + 7));
    EXPECT_LE(pool.MostRunning(), 4);
    EXPECT_LE(host.MostOn("a.localhost"), 2);
    EXPECT_LE(host.MostOn("b.localhost"), 2);
}

}  // namespace
}  // namespace tessaloom
