// The memory a run's cookies take. Every answer of a run goes through the shared cookie store
// (libcurl's engine, bounded by the store); here 2,000 picture hosts on a loopback server
// (img1.localhost, img2.localhost, ...: libcurl takes every name under localhost for the
// loopback address) each set as many cookies as one answer may (50) of the largest size a
// cookie may have (4 KB), which without a bound in all would be 391 MB of cookies. Each host is
// asked once through WebClient, as a picture is. The figures: the cookies held at the end, the
// time per answer, and the process's peak resident memory before and after (it only grows, so
// the smaller case runs first), against the 300 MB a run over 2,000 picture hosts must stay
// under.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fstream>
#include <string>
#include <thread>

#include "web/cookie_store.h"
#include "web/web_client.h"

namespace {

using tessaloom::CookieStore;
using tessaloom::WebClient;
using tessaloom::WebRequest;

constexpr int kPerAnswer = 50;
constexpr std::size_t kBytes = CookieStore::kCookieBytes;

// The process's peak resident memory so far, in MB.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Answers every request with 50 cookies of 4 KB, named after the host asked.
class CookieServer {
public:
    CookieServer() {
        server_.Get(
            "/picture.jpg", [](const httplib::Request& request, httplib::Response& response) {
                const std::string host = request.get_header_value("Host");
                const std::string prefix = host.substr(0, host.find('.'));
                for (int i = 0; i < kPerAnswer; ++i) {
                    const std::string name = prefix + "c" + std::to_string(i);
                    response.set_header(
                        "Set-Cookie",
                        name + "=" + std::string(kBytes - name.size(), 'v') + "; Path=/; HttpOnly");
                }
                response.set_content("picture", "image/jpeg");
            });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~CookieServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

void BM_CookiesOfManyHosts(benchmark::State& state) {
    tessaloom::InitWebGlobal();
    const int hosts = static_cast<int>(state.range(0));
    CookieServer server;
    const double before = PeakMegabytes();
    for (auto _ : state) {
        WebClient::ClearCookieStore();
        for (int host = 1; host <= hosts; ++host) {
            WebRequest request;
            request.url = "http://img" + std::to_string(host) +
                          ".localhost:" + std::to_string(server.port()) + "/picture.jpg";
            request.timeoutSeconds = 10;
            if (WebClient::Fetch(request) != "picture") state.SkipWithError("no answer");
        }
        state.counters["cookies_held"] = static_cast<double>(CookieStore::Shared().Count());
    }
    const double peak = PeakMegabytes();
    state.counters["answers"] = hosts;
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peak;
    state.counters["cookie_bytes_offered_MB"] =
        static_cast<double>(hosts) * kPerAnswer * kBytes / (1024.0 * 1024.0);
    if (hosts >= 2000 && peak > 300) state.SkipWithError("over 300 MB with 2,000 picture hosts");
    WebClient::ClearCookieStore();
}
BENCHMARK(BM_CookiesOfManyHosts)->Arg(60)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
