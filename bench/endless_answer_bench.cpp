// Memory against a hostile service whose answers never end: one exchange stops at its cap,
// and a whole run of five workers against an endless gateway and endless pictures stays
// bounded. The figure is the process's peak resident set (it only grows, so the cases run from
// the smallest to the largest).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/credentials.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "support/activity_log.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Every answer is 200 with a chunked body that goes on until the client leaves.
class EndlessService {
public:
    EndlessService() {
        auto endless = [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/xml",
                                                  [](std::size_t, httplib::DataSink& sink) {
                                                      static const std::string chunk(1 << 16, '<');
                                                      return sink.write(chunk.data(), chunk.size());
                                                  });
        };
        server_.Get(".*", endless);
        server_.Post(".*", endless);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~EndlessService() {
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

EndlessService& Service() {
    static EndlessService service;
    return service;
}

void BM_EndlessAnswerStopsAtItsCap(benchmark::State& state) {
    const auto cap = static_cast<std::size_t>(state.range(0)) << 20;
    WebRequest request;
    request.url = Service().Base() + "/router/rest";
    request.maxBodyBytes = cap;
    request.timeoutSeconds = 60;
    for (auto _ : state) {
        const WebResult result = WebClient::Exchange(request);
        if (result.fault != WebFault::TooLarge) state.SkipWithError("the answer was not cut");
    }
    state.counters["cap_MB"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_EndlessAnswerStopsAtItsCap)
    ->Arg(16)
    ->Arg(20)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Five workers, every item answer endless (each fails with "答复过大" after its cap).
void BM_RunAgainstAnEndlessGateway(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "tessaloom-endless-bench";
    std::filesystem::create_directories(folder);
    const int items = static_cast<int>(state.range(0));
    CredentialList credentials = {{"21000001", "s"}};
    FixedSettings settings;
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
    RunServices services = ProductionServices();
    const std::string base = Service().Base();
    services.fetchItem = [base](const std::string& id, const Credential&) {
        WebRequest request;
        request.url = base + "/router/rest?num_iid=" + id;
        request.maxBodyBytes = kItemAnswerCap;
        return WebClient::Exchange(request);
    };
    for (auto _ : state) {
        ItemList list;
        for (int i = 1; i <= items; ++i) list.AppendRow({"n", "", "", std::to_string(i)});
        events.Reset();  // before the run starts, so its end is never missed
        GenerationJob job(list, log, settings, events, credentials, services);
        job.StartRun((folder / "pkg.csv").string());
        events.WaitFinished(1, std::chrono::hours(1));
        const RunSummary summary = events.At(0);
        job.WaitForWorkers();
        if (summary.successCount != 0) state.SkipWithError("an endless answer counted");
    }
    std::filesystem::remove_all(folder);
    state.counters["items"] = items;
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_RunAgainstAnEndlessGateway)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaloom

int main(int argc, char** argv) {
    tessaloom::InitWebGlobal();  // as the programs start
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
