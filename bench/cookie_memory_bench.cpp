// The memory a run's cookies take. Every answer of a run goes through the shared cookie store,
// as the download pool stores them; here 2,000 picture hosts each set as many cookies as a host
// may keep, each as large as a cookie may be (50 of 4 KB: 200 KB a host), which without a total
// bound came to 400 MB. The figures: the cookies held at the end, and the process's peak
// resident memory before and after (it only grows, so the smaller case runs first), against
// the 300 MB a run over 2,000 picture hosts must stay under.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "web/cookie_store.h"

namespace {

using tessaloom::CookieStore;

// The process's peak resident memory so far, in MB.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The header block of one picture answer that sets `count` cookies of `bytes` bytes each.
std::string SetCookieBlock(int host, int count, std::size_t bytes) {
    std::string block = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n";
    for (int i = 0; i < count; ++i) {
        std::string name = "h" + std::to_string(host) + "c" + std::to_string(i);
        block += "Set-Cookie: " + name + "=" + std::string(bytes - name.size(), 'v') +
                 "; Path=/; HttpOnly\r\n";
    }
    return block + "\r\n";
}

void BM_CookiesOfManyHosts(benchmark::State& state) {
    const int hosts = static_cast<int>(state.range(0));
    constexpr int kPerHost = static_cast<int>(CookieStore::kCookiesPerHost);
    constexpr std::size_t kBytes = CookieStore::kCookieBytes;
    const double before = PeakMegabytes();
    for (auto _ : state) {
        CookieStore& store = CookieStore::Shared();
        store.Clear();
        for (int host = 1; host <= hosts; ++host) {
            store.StoreFromHeaders("img" + std::to_string(host) + ".example",
                                   SetCookieBlock(host, kPerHost, kBytes));
        }
        state.counters["cookies_held"] = static_cast<double>(store.Count());
        benchmark::DoNotOptimize(store.CookieText("img1.example"));
    }
    const double peak = PeakMegabytes();
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peak;
    state.counters["cookie_bytes_offered_MB"] =
        static_cast<double>(hosts) * kPerHost * kBytes / (1024.0 * 1024.0);
    if (hosts >= 2000 && peak > 300) state.SkipWithError("over 300 MB with 2,000 picture hosts");
    CookieStore::Shared().Clear();
}
BENCHMARK(BM_CookiesOfManyHosts)->Arg(60)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
