// A whole run of 1000 items against the sandbox with 20 ms latency per request, reported as
// wall time against its network bound: requests × latency ÷ 5 workers, the time five workers
// need when each request costs exactly its latency. What the run takes beyond the bound,
// spread over each worker's requests, is the cost of one request besides its latency
// (connection, answer, engine work); the run without latency shows that cost alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/endpoints.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "sandbox_server.h"
#include "support/activity_log.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

constexpr int kItems = 1000;

class NullLog : public ActivityLog {
public:
    void Append(std::string_view) override {}
};

class WaitingEvents : public RunEvents {
public:
    void RunFinished(const RunSummary& summary) override {
        std::lock_guard lock(mutex_);
        summary_ = summary;
        done_ = true;
        changed_.notify_all();
    }
    void ShowMessage(const std::string&) override {}
    RunSummary Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        done_ = false;
        return summary_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    RunSummary summary_;
};

void WholeRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    InitWebGlobal();
    sandbox::SandboxOptions options;
    options.port = 0;
    options.itemCount = kItems;
    const int latencyMs = static_cast<int>(state.range(1));
    options.latencyMs = latencyMs;
    sandbox::SandboxServer server(options);
    if (!server.Start()) {
        state.SkipWithError("the sandbox did not start");
        return;
    }
    Endpoints endpoints = DefaultEndpoints();
    endpoints.configBase = server.BaseAddress();
    endpoints.gatewayHost = server.HostPort();
    endpoints.proxyHost = server.HostPort();
    endpoints.timeoutSeconds = 10;
    SetCurrentEndpoints(endpoints);

    const fs::path folder =
        fs::temp_directory_path() / ("tessaloom-run-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const bool descriptionPictures = state.range(0) != 0;
    FixedSettings settings(SettingsPage{},
                           ProgramOptions{descriptionPictures ? PictureMode::AllDescriptionPictures
                                                              : PictureMode::None,
                                          PictureFailurePolicy::Delete, PackageLayout::Version5});
    NullLog log;
    WaitingEvents events;
    const CredentialList credentials = server.Credentials();

    double wall = 0, bound = 0, requests = 0;
    for (auto _ : state) {
        ItemList list;
        for (const auto& item : server.Catalog().Items()) {
            list.AppendRow({item.title, item.price, "", item.id});
            if (list.RowCount() == kItems) break;
        }
        GenerationJob job(list, log, settings, events, credentials);
        const std::uint64_t before = server.RequestCount();
        const auto start = std::chrono::steady_clock::now();
        job.StartRun((folder / "pkg.csv").string());
        events.Wait();
        const auto end = std::chrono::steady_clock::now();
        job.WaitForWorkers();
        requests = static_cast<double>(server.RequestCount() - before);
        wall = std::chrono::duration<double>(end - start).count();
        bound = requests * latencyMs / 1000.0 / JobState::kWorkerCount;
        state.SetIterationTime(wall);
        fs::remove_all(folder / "pkg");
    }
    state.counters["requests"] = requests;
    state.counters["wall_s"] = wall;
    state.counters["bound_s"] = bound;
    state.counters["wall/bound"] = bound > 0 ? wall / bound : 0;
    state.counters["beyond_ms/request"] =
        requests > 0 ? (wall - bound) * 1000.0 * JobState::kWorkerCount / requests : 0;
    fs::remove_all(folder);
}
BENCHMARK(WholeRun)
    ->ArgNames({"descriptionPictures", "latencyMs"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
