// The download pool against real servers over TLS: nginx on loopback (common/nginx_server.h),
// one host that multiplexes over HTTP/2, one that answers HTTP/1.1 only, and both at once
// beside a plain-http host. The pictures come late (the echo module's echo_sleep), so that
// the transfers overlap; nginx's access log tells the connections and the requests under way
// at once at the server. Skipped without nginx and its echo module (scripts/setup.sh).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/nginx_server.h"
#include "common/temp_folder.h"
#include "web/download_pool.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using testsupport::ConnectionCount;
using testsupport::MostAtOnce;
using testsupport::NginxServer;
using testsupport::ServedRequest;

// Every picture: 20 KB.
const std::string kPicture = "GIF89a" + std::string(20000, 'x');

NginxServer::Options Pictures(bool http2, const char* lateSeconds) {
    return {http2, std::string("location /pic/ { default_type image/jpeg; echo_sleep ") +
                       lateSeconds + "; echo_duplicate 1 GIF89a; echo_duplicate 20000 \"x\"; }"};
}

// A failed try is worth another: a download the pool fumbled shows in its earlier tries.
class RetryFailures : public DownloadPolicy {
public:
    std::string Refusal(const std::string&) override { return {}; }
    bool Ended(const std::string&, const WebResult& result) override { return !result.Ok(); }
};

DownloadRequest Picture(const std::string& base, int number, DownloadPolicy& policy) {
    DownloadRequest request;
    request.url = base + "/pic/" + std::to_string(number) + ".jpg";
    request.tries = 3;
    request.retryPauses = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    request.policy = &policy;
    return request;
}

// The downloads that did not end whole at their first try, each said once.
std::vector<std::string> Fumbled(const std::vector<DownloadRequest>& requests,
                                 const std::vector<DownloadResult>& results) {
    std::vector<std::string> fumbled;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const DownloadResult& result = results[i];
        if (result.web.Ok() && result.web.body == kPicture && result.earlierTries.empty()) continue;
        fumbled.push_back(requests[i].url + ": status " + std::to_string(result.web.status) + ", " +
                          std::to_string(result.web.body.size()) + " bytes, " +
                          std::to_string(result.earlierTries.size()) + " earlier tries, " +
                          (result.earlierTries.empty() ? result.web.errorText
                                                       : result.earlierTries[0].errorText));
    }
    return fumbled;
}

// The first five, a line each.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < 5; ++i) text += lines[i] + "\n";
    return text;
}

// The requests answered 200 over the protocol.
std::size_t OkOver(const std::vector<ServedRequest>& served, const std::string& protocol) {
    return static_cast<std::size_t>(
        std::count_if(served.begin(), served.end(), [&protocol](const ServedRequest& request) {
            return request.protocol == protocol && request.status == 200;
        }));
}

// The most requests under way at once on any one connection.
int MostOnOneConnection(const std::vector<ServedRequest>& served) {
    std::map<std::int64_t, std::vector<ServedRequest>> byConnection;
    for (const ServedRequest& request : served) byConnection[request.connection].push_back(request);
    int most = 0;
    for (const auto& [connection, requests] : byConnection) {
        most = std::max(most, MostAtOnce(requests));
    }
    return most;
}

const DownloadLimits kLimits;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A plain-http picture host (cpp-httplib) whose answers come 50 ms late; it keeps the times
// each request was under way, as nginx's log does.
class PlainHost {
public:
    PlainHost() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.set_keep_alive_max_count(100000);
        server_.set_keep_alive_timeout(1);  // a stop waits for idle kept connections
        server_.Get(
            "/pic/.*", [this](const httplib::Request& request, httplib::Response& response) {
                ServedRequest served;
                served.connection = request.remote_port;
                served.startMs = NowMs();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                served.endMs = NowMs();
                served.status = 200;
                served.protocol = "HTTP/" + request.version.substr(request.version.find('/') + 1);
                served.uri = request.path;
                {
                    std::lock_guard lock(mutex_);
                    served_.push_back(served);
                }
                response.set_content(kPicture, "image/jpeg");
            });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PlainHost() {
        server_.stop();
        thread_.join();
    }
    PlainHost(const PlainHost&) = delete;
    PlainHost& operator=(const PlainHost&) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<ServedRequest> Served() const {
        std::lock_guard lock(mutex_);
        return served_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ServedRequest> served_;
};

class Http2DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = testsupport::FindNginx();
        if (program_.binary.empty()) GTEST_SKIP() << testsupport::kNginxMissing;
        InitWebGlobal();
    }
    void TearDown() override {
        std::string error;
        SetTrustedCertificateFile("", error);
    }

    // nginx in a folder of its own.
    std::unique_ptr<NginxServer> Start(const NginxServer::Options& options) {
        folders_.push_back(std::make_unique<testsupport::TempFolder>());
        return std::make_unique<NginxServer>(program_, folders_.back()->Path(), options);
    }
    // The servers' certificates, trusted for the test.
    void Trust(const std::vector<const NginxServer*>& servers) {
        const std::string file = folders_.front()->File("trusted.pem");
        std::ofstream out(file);
        for (const NginxServer* server : servers) {
            out << testsupport::ReadFile(server->CertificateFile());
        }
        out.close();
        std::string error;
        ASSERT_TRUE(SetTrustedCertificateFile(file, error)) << error;
    }

    // Fetches `count` pictures of the server with a pool of the default limits, expects each
    // whole at its first try, and returns the requests the server saw.
    static std::vector<ServedRequest> FetchEvery(const NginxServer& nginx, int count,
                                                 int timeoutSeconds = 0) {
        RetryFailures policy;
        std::vector<DownloadRequest> requests;
        for (int i = 0; i < count; ++i) {
            requests.push_back(Picture(nginx.Base(), i, policy));
            requests.back().timeoutSeconds = timeoutSeconds;
        }
        DownloadPool pool;
        const std::vector<DownloadResult> results = pool.FetchAll(requests);
        const std::vector<std::string> fumbled = Fumbled(requests, results);
        EXPECT_TRUE(fumbled.empty()) << fumbled.size() << " fumbled, e.g.\n" << Joined(fumbled);
        EXPECT_LE(pool.MostRunning(), kLimits.total);
        return nginx.Requests(requests.size());
    }

    testsupport::NginxProgram program_;
    std::vector<std::unique_ptr<testsupport::TempFolder>> folders_;
};

TEST_F(Http2DownloadTest, AnHttp2HostServesEveryPictureOnTwoConnectionsOfAtMost64Streams) {
    const auto nginx = Start(Pictures(true, "0.2"));
    ASSERT_TRUE(nginx->Started()) << nginx->Error();
    Trust({nginx.get()});
    const std::vector<ServedRequest> served = FetchEvery(*nginx, 200);

    // Every address asked once, all over HTTP/2: on a first connection, and, as 64 streams
    // filled it, on one more, never a third; at most 64 streams at once on each, and the two
    // side by side.
    EXPECT_EQ(served.size(), 200u);
    EXPECT_EQ(OkOver(served, "HTTP/2.0"), served.size());
    EXPECT_EQ(ConnectionCount(served), 2u);
    EXPECT_EQ(nginx->AcceptedConnections(), 2);
    EXPECT_LE(MostOnOneConnection(served), 64);
    EXPECT_GT(MostAtOnce(served), 64);
    // The first round is the whole 64 already: the pool did not wait for an answer to learn
    // that the host multiplexes (all waited for the first connection to tell).
    const auto firstEnd = std::min_element(served.begin(), served.end(),
                                           [](const ServedRequest& a, const ServedRequest& b) {
                                               return a.endMs < b.endMs;
                                           })
                              ->endMs;
    EXPECT_EQ(std::count_if(served.begin(), served.end(),
                            [firstEnd](const ServedRequest& r) { return r.startMs < firstEnd; }),
              64);
}

TEST_F(Http2DownloadTest, AHostAllowingFewerStreamsGetsNoMoreOnAConnection) {
    NginxServer::Options options = Pictures(true, "0.1");
    options.locations = "http2_max_concurrent_streams 16;\n    " + options.locations;
    const auto nginx = Start(options);
    ASSERT_TRUE(nginx->Started()) << nginx->Error();
    Trust({nginx.get()});
    const std::vector<ServedRequest> served = FetchEvery(*nginx, 200);

    // The server's limit holds on each connection; libcurl opens more connections past it,
    // never more than the six of a host that does not multiplex.
    EXPECT_EQ(served.size(), 200u);
    EXPECT_EQ(OkOver(served, "HTTP/2.0"), served.size());
    EXPECT_LE(nginx->AcceptedConnections(), 6);
    EXPECT_LE(MostOnOneConnection(served), 16);
    EXPECT_GT(MostAtOnce(served), 16);
}

TEST_F(Http2DownloadTest, AnHttp11TlsHostServesEveryPictureAtTheFirstTryOnSixConnections) {
    const auto nginx = Start(Pictures(false, "0.2"));
    ASSERT_TRUE(nginx->Started()) << nginx->Error();
    Trust({nginx.get()});
    // Ten rounds of six take 2 s, twice the time-out of each picture: the pool starts all 60
    // at once, to wait for the first connection, and must take back those that still wait
    // when the host turns out to speak HTTP/1.1, or their clocks would run out in libcurl's
    // queue.
    const std::vector<ServedRequest> served = FetchEvery(*nginx, 60, 1);

    // Every address asked once, over at most six connections, at most six at once, and more
    // than one at once: the host's connections ran side by side.
    EXPECT_EQ(served.size(), 60u);
    EXPECT_EQ(OkOver(served, "HTTP/1.1"), served.size());
    EXPECT_LE(ConnectionCount(served), 6u);
    // Counted at the server as well, those that carried no request included.
    const int accepted = nginx->AcceptedConnections();
    EXPECT_GE(accepted, static_cast<int>(ConnectionCount(served)));
    EXPECT_LE(accepted, 6);
    EXPECT_LE(MostAtOnce(served), 6);
    EXPECT_GT(MostAtOnce(served), 1);
}

TEST_F(Http2DownloadTest, HostsOfEveryKindAtOnceEachKeepTheirLimits) {
    const auto multiplexing = Start(Pictures(true, "0.1"));
    const auto http11 = Start(Pictures(false, "0.05"));
    ASSERT_TRUE(multiplexing->Started()) << multiplexing->Error();
    ASSERT_TRUE(http11->Started()) << http11->Error();
    Trust({multiplexing.get(), http11.get()});
    PlainHost plain;
    RetryFailures policy;
    // Interleaved: five HTTP/2 pictures, then one of each of the others.
    std::vector<DownloadRequest> requests;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 5; ++j) {
            requests.push_back(Picture(multiplexing->Base(), i * 5 + j, policy));
        }
        requests.push_back(Picture(http11->Base(), i, policy));
        requests.push_back(Picture(plain.Base(), i, policy));
    }

    DownloadPool pool;
    const std::vector<DownloadResult> results = pool.FetchAll(requests);
    const std::vector<std::string> fumbled = Fumbled(requests, results);
    EXPECT_TRUE(fumbled.empty()) << fumbled.size() << " fumbled, e.g.\n" << Joined(fumbled);

    const std::vector<ServedRequest> viaHttp2 = multiplexing->Requests(200);
    EXPECT_EQ(viaHttp2.size(), 200u);
    EXPECT_EQ(OkOver(viaHttp2, "HTTP/2.0"), viaHttp2.size());
    EXPECT_LE(ConnectionCount(viaHttp2), 2u);
    EXPECT_LE(multiplexing->AcceptedConnections(), 2);
    EXPECT_LE(MostOnOneConnection(viaHttp2), 64);
    const int accepted = http11->AcceptedConnections();
    EXPECT_GE(accepted, 1);
    EXPECT_LE(accepted, 6);

    for (const std::vector<ServedRequest>& served : {http11->Requests(40), plain.Served()}) {
        EXPECT_EQ(served.size(), 40u);
        EXPECT_EQ(OkOver(served, "HTTP/1.1"), served.size());
        EXPECT_LE(ConnectionCount(served), 6u);
        EXPECT_LE(MostAtOnce(served), 6);
    }

    // And the three hosts together within the pool's limit at once.
    std::vector<ServedRequest> all = viaHttp2;
    for (const std::vector<ServedRequest>& served : {http11->Requests(40), plain.Served()}) {
        all.insert(all.end(), served.begin(), served.end());
    }
    EXPECT_LE(MostAtOnce(all), kLimits.total);
    EXPECT_LE(pool.MostRunning(), kLimits.total);
}

}  // namespace
}  // namespace tessaloom
