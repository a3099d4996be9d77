// Pictures from one HTTP/2 host, as a marketplace's CDN serves them: Debian's nginx with TLS
// and HTTP/2 on a free loopback port (nginx-light and libnginx-mod-http-echo; every answer
// 50 ms late through the echo module's echo_sleep, a body of 20 KB), 40 items of 40 pictures.
// A whole run makes the 40 items (their answers from a small item service in this process,
// also 50 ms late, each naming its 40 pictures as main pictures); the download pool alone
// fetches them all at once, then as five workers take them, item by item (each waiting for its
// item's pictures), then all at once with the limits of the day before (64 streams on one
// connection) and with the first caps (16 in all, 6 per host); beside them, in the same run,
// `curl --http2 --parallel --parallel-max 100` fetches the same list (before and after), and
// once more with 64 at a time. Figures: the wall time of each, its ratio to curl's, the
// connections each opened (nginx's access log names the connection of every request), and the
// processor time of the run, of the pool alone and of curl. At a fixed 50 ms an answer, 1,600
// pictures take at least 25 rounds with 64 at a time, 16 with 100 and 13 with the pool's 128
// (64 streams on each of two connections). Skipped when nginx, its echo module or curl is
// missing.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/child_program.h"
#include "common/nginx_server.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "web/download_pool.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 40;
constexpr int kPicturesPerItem = 40;
constexpr int kWorkers = 5;
const char* const kCurl = "/usr/bin/curl";

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The connections of the access log's requests from `from` on.
std::size_t ConnectionsSince(const testsupport::NginxServer& nginx, std::size_t& from) {
    const std::vector<testsupport::ServedRequest> requests = nginx.Requests();
    const std::size_t start = std::min(from, requests.size());
    from = requests.size();
    return testsupport::ConnectionCount(
        {requests.begin() + static_cast<std::ptrdiff_t>(start), requests.end()});
}

void BM_PicturesFromOneHttp2Host(benchmark::State& state) {
    const testsupport::NginxProgram program = testsupport::FindNginx();
    if (program.binary.empty() || ::access(kCurl, X_OK) != 0) {
        state.SkipWithError((std::string(testsupport::kNginxMissing) + ", or curl").c_str());
        return;
    }
    InitWebGlobal();
    testsupport::TempFolder folder;
    const std::string dir = folder.Path();
    testsupport::NginxServer nginx(program, dir,
                                   {true,
                                    "location /pic/ { default_type image/jpeg; echo_sleep 0.05; "
                                    "echo_duplicate 1 GIF89a; echo_duplicate 20000 \"x\"; }"});
    if (!nginx.Started()) {
        state.SkipWithError(nginx.Error().c_str());
        return;
    }
    std::string trustError;
    SetTrustedCertificateFile(nginx.CertificateFile(), trustError);

    const std::string base = nginx.Base() + "/pic/";
    std::vector<std::vector<DownloadRequest>> items(kItems);
    std::string curlConfig;
    for (int item = 0; item < kItems; ++item) {
        for (int picture = 0; picture < kPicturesPerItem; ++picture) {
            const std::string url =
                base + std::to_string(item) + "/" + std::to_string(picture) + ".jpg";
            items[item].push_back({url});
            curlConfig += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
        }
    }
    Write(dir + "/curl.config", curlConfig);
    std::vector<DownloadRequest> all;
    for (const auto& requests : items) all.insert(all.end(), requests.begin(), requests.end());

    std::size_t logFrom = 0;
    auto seconds = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto poolAtOnce = [&](DownloadLimits limits, int& failed) {
        DownloadPool pool(limits);
        const auto start = Clock::now();
        for (const DownloadResult& result : pool.FetchAll(all)) failed += !result.web.Ok();
        return seconds(start);
    };
    // The item service: every answer 50 ms late, as the pictures are.
    httplib::Server itemService;
    itemService.new_task_queue = [] { return new httplib::ThreadPool(8); };
    itemService.Get("/item", [&base](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string item = request.get_param_value("id");
        std::string xml = "<item_get_response><item><title>T" + item +
                          "</title><price>1.00</price><desc></desc><item_imgs>";
        for (int picture = 0; picture < kPicturesPerItem; ++picture) {
            xml += "<item_img><url>" + base + item + "/" + std::to_string(picture) +
                   ".jpg</url></item_img>";
        }
        response.set_content(xml + "</item_imgs></item></item_get_response>", "text/xml");
    });
    const int itemPort = itemService.bind_to_any_port("127.0.0.1");
    std::thread itemThread([&itemService] { itemService.listen_after_bind(); });
    while (!itemService.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::mkdir((dir + "/run").c_str(), 0700);
    double runCpu = 0;
    auto wholeRun = [&](int& failed) {
        ItemList list;
        for (int item = 0; item < kItems; ++item) {
            list.AppendRow({"n", "", "", std::to_string(item)});
        }
        FixedSettings settings(SettingsPage{},
                               ProgramOptions{PictureMode::None, PictureFailurePolicy::Delete,
                                              PackageLayout::Version5});
        testsupport::CountingLog runLog;
        testsupport::RecordingEvents events;
        const CredentialList credentials = {{"k1", "s1"}};
        RunServices services = ProductionServices();
        const std::string itemBase = "http://127.0.0.1:" + std::to_string(itemPort);
        services.fetchItem = [itemBase](const std::string& id, const Credential& credential,
                                        AnswerRoom& room) {
            WebRequest request;
            request.url = itemBase + "/item?id=" + id + "&key=" + credential.key;
            request.room = &room;
            return WebClient::Exchange(request);
        };
        GenerationJob job(list, runLog, settings, events, credentials, services);
        job.SetMallHost("mall.example");
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        job.StartRun(dir + "/run/pkg.csv");
        events.WaitFinished(1, std::chrono::minutes(10));
        const double wall = seconds(start);
        runCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
        job.WaitForWorkers();
        const RunSummary summary = events.FinishedCount() > 0 ? events.At(0) : RunSummary{};
        failed += kItems - summary.successCount + summary.itemsWithMissingPictures;
        return wall;
    };

    for (auto _ : state) {
        int failed = 0;
        // The curl peer first and last: the pool's figures sit between two of its.
        double curlCpu = 0;
        auto runCurl = [&](const char* parallel) {
            const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
            const auto start = Clock::now();
            testsupport::ChildProgram curl(
                {kCurl, "--http2", "--parallel", "--parallel-max", parallel, "--cacert",
                 nginx.CertificateFile(), "-s", "-K", dir + "/curl.config"},
                "");
            if (curl.Wait() != 0) ++failed;
            const double wall = seconds(start);
            if (std::string_view(parallel) == "100") {
                curlCpu += (CpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / 2;
            }
            return wall;
        };
        const double curlFirst = runCurl("100");
        state.counters["curl_connections"] = static_cast<double>(ConnectionsSince(nginx, logFrom));

        const double run = wholeRun(failed);
        state.counters["run_connections"] = static_cast<double>(ConnectionsSince(nginx, logFrom));

        const double poolCpuBefore = CpuSeconds(RUSAGE_SELF);
        const double atOnce = poolAtOnce({}, failed);
        const double poolCpu = CpuSeconds(RUSAGE_SELF) - poolCpuBefore;
        state.counters["pool_connections"] = static_cast<double>(ConnectionsSince(nginx, logFrom));

        std::atomic<int> next{0};
        DownloadPool shared;
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        std::atomic<int> workerFailed{0};
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&] {
                for (int item = next++; item < kItems; item = next++) {
                    for (const DownloadResult& result : shared.FetchAll(items[item])) {
                        workerFailed += !result.web.Ok();
                    }
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        const double byItems = seconds(start);
        failed += workerFailed;
        state.counters["workers_connections"] =
            static_cast<double>(ConnectionsSince(nginx, logFrom));

        // The limits of the day before: all streams on one connection, 64 at once.
        const double oneConnection = poolAtOnce({.total = 64,
                                                 .perHost = 6,
                                                 .streamsPerConnection = 64,
                                                 .connectionsPerMultiplexedHost = 1},
                                                failed);
        state.counters["one_connection_connections"] =
            static_cast<double>(ConnectionsSince(nginx, logFrom));

        const double oldCaps = poolAtOnce({.total = 16,
                                           .perHost = 6,
                                           .streamsPerConnection = 6,
                                           .connectionsPerMultiplexedHost = 1},
                                          failed);
        ConnectionsSince(nginx, logFrom);
        const double curlLast = runCurl("100");
        // With 64 streams, as many as the pool puts on one connection.
        const double curl64 = runCurl("64");
        const double curl = (curlFirst + curlLast) / 2;

        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["curl_s"] = curl;
        state.counters["run_s"] = run;
        state.counters["run_ratio"] = run / curl;
        state.counters["curl64_s"] = curl64;
        state.counters["run_ratio_64"] = run / curl64;
        state.counters["run_cpu_s"] = runCpu;
        state.counters["curl_cpu_s"] = curlCpu;
        state.counters["pool_cpu_s"] = poolCpu;
        state.counters["pool_s"] = atOnce;
        state.counters["pool_ratio"] = atOnce / curl;
        state.counters["workers_s"] = byItems;
        state.counters["workers_ratio"] = byItems / curl;
        state.counters["one_connection_s"] = oneConnection;
        state.counters["one_connection_ratio"] = oneConnection / curl;
        state.counters["old_caps_s"] = oldCaps;
        state.counters["old_caps_ratio"] = oldCaps / curl;
        state.counters["failed"] = failed;
        if (failed > 0) state.SkipWithError("some pictures did not come");
    }
    itemService.stop();
    itemThread.join();
    SetTrustedCertificateFile("", trustError);
}
BENCHMARK(BM_PicturesFromOneHttp2Host)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
