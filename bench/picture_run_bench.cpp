// A whole run of a picture-heavy shop, with the pictures through the run's download pool
// (pool 1) or fetched one by one by each worker as before (pool 0): 300 items of 30 main pictures
// each (and their property pictures), the pictures spread over four picture hosts, 20 ms and 50 ms
// latency on every request. The sandbox runs in a child process, so that the CPU time and the peak
// memory reported are the run's own.
//
// Two bounds: the old one, every request one after another in five workers (all requests ×
// latency ÷ 5), and the new one, item calls five at a time and pictures sixteen at a time
// (item calls × latency ÷ 5 + pictures × latency ÷ 16).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/endpoints.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "sandbox_server.h"
#include "support/activity_log.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

constexpr int kItems = 300;
constexpr int kMainPictures = 30;
constexpr int kPictureHosts = 4;
constexpr std::uint32_t kSeed = 1;

// The sandbox in a child process; the counts come back through a pipe when asked.
class ChildSandbox {
public:
    explicit ChildSandbox(int latencyMs) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ServeInChild(latencyMs, toChild[0], fromChild[1]);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        toChild_ = toChild[1];
        fromChild_ = fromChild[0];
        std::string line = ReadLine();
        port_ = std::atoi(line.c_str());
    }
    ~ChildSandbox() {
        if (pid_ <= 0) return;
        Ask('q');
        ::close(toChild_);
        ::close(fromChild_);
        ::waitpid(pid_, nullptr, 0);
    }
    int Port() const { return port_; }
    // Item calls and picture requests served so far.
    std::pair<double, double> Counts() {
        Ask('c');
        const std::string line = ReadLine();
        double items = 0;
        double pictures = 0;
        std::sscanf(line.c_str(), "%lf %lf", &items, &pictures);
        return {items, pictures};
    }

private:
    static void ServeInChild(int latencyMs, int in, int out) {
        sandbox::SandboxOptions options;
        options.port = 0;
        options.seed = kSeed;
        options.itemCount = kItems;
        options.latencyMs = latencyMs;
        options.mainPictures = kMainPictures;
        options.pictureHosts = kPictureHosts;
        sandbox::SandboxServer server(options);
        if (!server.Start()) return;
        auto say = [out](const std::string& text) {
            const std::string line = text + "\n";
            if (::write(out, line.data(), line.size()) < 0) return;
        };
        say(std::to_string(server.Port()));
        char command = 0;
        while (::read(in, &command, 1) == 1 && command != 'q') {
            using sandbox::RouteClass;
            const auto items =
                server.RequestCount(RouteClass::Gateway) + server.RequestCount(RouteClass::Proxy);
            say(std::to_string(items) + " " +
                std::to_string(server.RequestCount(RouteClass::Picture)));
        }
        server.Stop();
    }
    void Ask(char command) {
        if (::write(toChild_, &command, 1) != 1) return;
    }
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int port_ = 0;
};

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's peak resident memory so far, in MB.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

void PictureRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int latencyMs = static_cast<int>(state.range(0));
    const bool pooled = state.range(1) != 0;
    ChildSandbox child(latencyMs);
    if (child.Port() <= 0) {
        state.SkipWithError("the sandbox did not start");
        return;
    }
    InitWebGlobal();
    const std::string hostPort = "127.0.0.1:" + std::to_string(child.Port());
    Endpoints endpoints = DefaultEndpoints();
    endpoints.configBase = "http://" + hostPort;
    endpoints.gatewayHost = hostPort;
    endpoints.proxyHost = hostPort;
    endpoints.timeoutSeconds = 20;
    SetCurrentEndpoints(endpoints);
    // The same catalogue the child serves, for the item numbers.
    sandbox::CatalogShape shape;
    shape.mainPictures = kMainPictures;
    const sandbox::Catalog catalog =
        sandbox::Catalog::Generate(kSeed, kItems, "http://" + hostPort, shape);

    const fs::path folder =
        fs::temp_directory_path() / ("tessaloom-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    FixedSettings settings(
        SettingsPage{},
        ProgramOptions{PictureMode::None, PictureFailurePolicy::Delete, PackageLayout::Version5});
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
    const CredentialList credentials = sandbox::DefaultCredentials();

    double wall = 0, itemCalls = 0, pictures = 0, cpu = 0, success = 0;
    for (auto _ : state) {
        ItemList list;
        for (const auto& item : catalog.Items())
            list.AppendRow({item.title, item.price, "", item.id});
        RunServices services = ProductionServices();
        services.picturePool = pooled;  // 0: each worker fetches its pictures one by one
        events.Reset();                 // before the run starts, so its end is never missed
        GenerationJob job(list, log, settings, events, credentials, services);
        const auto [itemsBefore, picturesBefore] = child.Counts();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        job.StartRun((folder / "pkg.csv").string());
        events.WaitFinished(1, std::chrono::hours(1));
        const RunSummary summary = events.At(0);
        const auto end = std::chrono::steady_clock::now();
        job.WaitForWorkers();
        cpu = ProcessCpuSeconds() - cpuBefore;
        const auto [itemsAfter, picturesAfter] = child.Counts();
        itemCalls = itemsAfter - itemsBefore;
        pictures = picturesAfter - picturesBefore;
        success = summary.successCount;
        wall = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(wall);
        fs::remove_all(folder / "pkg");
    }
    const double latency = latencyMs / 1000.0;
    const double oldBound = (itemCalls + pictures) * latency / JobState::kWorkerCount;
    const double newBound = itemCalls * latency / JobState::kWorkerCount + pictures * latency / 16;
    state.counters["items_ok"] = success;
    state.counters["item_calls"] = itemCalls;
    state.counters["pictures"] = pictures;
    state.counters["wall_s"] = wall;
    state.counters["old_bound_s"] = oldBound;
    state.counters["new_bound_s"] = newBound;
    state.counters["wall/old"] = oldBound > 0 ? wall / oldBound : 0;
    state.counters["wall/new"] = newBound > 0 ? wall / newBound : 0;
    state.counters["cpu_ms/item"] = cpu * 1000.0 / kItems;
    state.counters["peak_MB"] = PeakMegabytes();
    fs::remove_all(folder);
}
BENCHMARK(PictureRun)
    ->ArgNames({"latencyMs", "pool"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
