// A whole run of a picture-heavy shop, with the pictures through the run's download pool
// (pool 1) or fetched one by one by each worker as before (pool 0): 300 items of 30 main pictures
// each (and their property pictures), the pictures spread over four picture hosts, 20 ms and 50 ms
// latency on every request; or (descriptions 1) the catalogue's own one to five main pictures
// and the description pictures saved too. The sandbox runs in a child process, so that the CPU
// time and the peak memory reported are the run's own.
//
// Three bounds: the old one, every request one after another in five workers (all requests ×
// latency ÷ 5); the pool's first one, item calls five at a time and pictures sixteen at a time
// (item calls × latency ÷ 5 + pictures × latency ÷ 16); and the pool's over HTTP/1.1, pictures
// on the four hosts' six connections each (pictures × latency ÷ 24), with beside it the bound
// of the host with the most of them (its addresses × latency ÷ 6). Beside the picture
// requests made, the distinct addresses the catalogue's items name (a description picture
// whose address holds Chinese characters counts twice: it is asked as written for its type and
// percent-encoded for its copy).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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
    ChildSandbox(int latencyMs, int mainPictures) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ServeInChild(latencyMs, mainPictures, toChild[0], fromChild[1]);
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
    static void ServeInChild(int latencyMs, int mainPictures, int in, int out) {
        sandbox::SandboxOptions options;
        options.port = 0;
        options.seed = kSeed;
        options.itemCount = kItems;
        options.latencyMs = latencyMs;
        options.mainPictures = mainPictures;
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

// The picture addresses the items name, as the run asks for them.
std::set<std::string> DistinctAddresses(const sandbox::Catalog& catalog, bool descriptions) {
    std::set<std::string> addresses;
    for (const auto& item : catalog.Items()) {
        for (const auto& picture : item.itemImgs) addresses.insert(picture.url);
        for (const auto& picture : item.propImgs) addresses.insert(picture.url);
        if (!descriptions) continue;
        for (const std::string start : {"src=&quot;", "background=&quot;"}) {
            for (std::size_t at = item.desc.find(start); at != std::string::npos;
                 at = item.desc.find(start, at + 1)) {
                const std::size_t from = at + start.size();
                const std::string address =
                    item.desc.substr(from, item.desc.find("&quot;", from) - from);
                addresses.insert(address);
                const bool chinese = std::any_of(address.begin(), address.end(),
                                                 [](char c) { return (c & 0x80) != 0; });
                if (chinese) addresses.insert(address + " (encoded)");
            }
        }
    }
    return addresses;
}

// The most addresses on one host: its six connections bound the run too.
double MostOnOneHost(const std::set<std::string>& addresses) {
    std::map<std::string, int> hosts;
    int most = 0;
    for (const std::string& address : addresses) {
        const std::size_t from = address.find("//") + 2;
        most = std::max(most, ++hosts[address.substr(from, address.find('/', from) - from)]);
    }
    return most;
}

void PictureRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int latencyMs = static_cast<int>(state.range(0));
    const bool pooled = state.range(1) != 0;
    const bool descriptions = state.range(2) != 0;
    const int mainPictures = descriptions ? 0 : kMainPictures;
    ChildSandbox child(latencyMs, mainPictures);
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
    shape.mainPictures = mainPictures;
    // As the child's sandbox names its picture hosts.
    for (int i = 1; i <= kPictureHosts; ++i) {
        shape.pictureHosts.push_back("http://img" + std::to_string(i) +
                                     ".localhost:" + std::to_string(child.Port()));
    }
    const sandbox::Catalog catalog =
        sandbox::Catalog::Generate(kSeed, kItems, "http://" + hostPort, shape);

    const fs::path folder =
        fs::temp_directory_path() / ("tessaloom-picture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    FixedSettings settings(
        SettingsPage{},
        ProgramOptions{descriptions ? PictureMode::AllDescriptionPictures : PictureMode::None,
                       PictureFailurePolicy::Delete, PackageLayout::Version5});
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
    const double connectionsBound = pictures * latency / 24;
    state.counters["items_ok"] = success;
    state.counters["item_calls"] = itemCalls;
    state.counters["pictures"] = pictures;
    state.counters["wall_s"] = wall;
    state.counters["old_bound_s"] = oldBound;
    state.counters["new_bound_s"] = newBound;
    state.counters["wall/old"] = oldBound > 0 ? wall / oldBound : 0;
    state.counters["wall/new"] = newBound > 0 ? wall / newBound : 0;
    state.counters["h1_bound_s"] = connectionsBound;
    state.counters["wall/h1"] = connectionsBound > 0 ? wall / connectionsBound : 0;
    const std::set<std::string> addresses = DistinctAddresses(catalog, descriptions);
    state.counters["distinct"] = static_cast<double>(addresses.size());
    const double hostBound = MostOnOneHost(addresses) * latency / 6;
    state.counters["host_bound_s"] = hostBound;
    state.counters["wall/host"] = hostBound > 0 ? wall / hostBound : 0;
    state.counters["cpu_ms/item"] = cpu * 1000.0 / kItems;
    state.counters["peak_MB"] = PeakMegabytes();
    fs::remove_all(folder);
}
BENCHMARK(PictureRun)
    ->ArgNames({"latencyMs", "pool", "descriptions"})
    ->Args({20, 0, 0})
    ->Args({20, 1, 0})
    ->Args({50, 0, 0})
    ->Args({50, 1, 0})
    ->Args({20, 1, 1})
    ->Args({50, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
