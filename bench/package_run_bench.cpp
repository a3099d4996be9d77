// A whole run of 1000 items against the sandbox with 20 ms latency per request, reported as
// wall time against its network bound: requests × latency ÷ 5 workers, the time five workers
// need when each request costs exactly its latency. What the run takes beyond the bound,
// spread over each worker's requests, is the cost of one request besides its latency
// (connection, answer, engine work); the run without latency shows that cost alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/endpoints.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/sandbox_fixture.h"
#include "common/temp_folder.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

constexpr int kItems = 1000;

void WholeRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    InitWebGlobal();
    sandbox::SandboxOptions options = testsupport::SandboxDefaults();
    options.itemCount = kItems;
    const int latencyMs = static_cast<int>(state.range(1));
    options.latencyMs = latencyMs;
    const auto started = testsupport::StartSandbox(options);
    if (!started) {
        state.SkipWithError("the sandbox did not start");
        return;
    }
    sandbox::SandboxServer& server = *started;
    Endpoints endpoints = testsupport::SandboxEndpoints(server, 10);
    endpoints.mallHost = "mall.example";
    SetCurrentEndpoints(endpoints);

    const testsupport::TempFolder temp;
    if (temp.Path().empty()) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    const fs::path folder = temp.Path();
    const bool descriptionPictures = state.range(0) != 0;
    FixedSettings settings(SettingsPage{},
                           ProgramOptions{descriptionPictures ? PictureMode::AllDescriptionPictures
                                                              : PictureMode::None,
                                          PictureFailurePolicy::Delete, PackageLayout::Version5});
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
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
        events.Reset();
        job.StartRun((folder / "pkg.csv").string());
        const bool finished = events.WaitFinished(1, std::chrono::hours(1));
        const auto end = std::chrono::steady_clock::now();
        job.WaitForWorkers();
        requests = static_cast<double>(server.RequestCount() - before);
        wall = std::chrono::duration<double>(end - start).count();
        bound = requests * latencyMs / 1000.0 / JobState::kWorkerCount;
        state.SetIterationTime(wall);
        fs::remove_all(folder / "pkg");
        if (!finished) {
            state.SkipWithError("the run did not end within an hour");
            break;
        }
    }
    state.counters["requests"] = requests;
    state.counters["wall_s"] = wall;
    state.counters["bound_s"] = bound;
    state.counters["wall/bound"] = bound > 0 ? wall / bound : 0;
    state.counters["beyond_ms/request"] =
        requests > 0 ? (wall - bound) * 1000.0 * JobState::kWorkerCount / requests : 0;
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
