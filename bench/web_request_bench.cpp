// What one request costs besides its latency: item calls (the item-info proxy's form post)
// and picture GETs against the sandbox without latency, one after another on one thread, as a
// worker makes them. "keep" 1 reuses the thread's kept-alive connection; 0 sends
// "Connection: close", so that every request opens a connection of its own, as each did before
// connections were kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/sandbox_fixture.h"
#include "itemservice/item_info.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

// One sandbox for every benchmark of the program, stopped when it ends.
sandbox::SandboxServer& Sandbox() {
    static const std::unique_ptr<sandbox::SandboxServer> server = [] {
        InitWebGlobal();
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.itemCount = 50;
        auto started = testsupport::StartSandbox(options);
        if (!started) {
            std::fputs("web_request_bench: the sandbox did not start\n", stderr);
            std::abort();
        }
        return started;
    }();
    return *server;
}

void ItemCall(benchmark::State& state) {
    sandbox::SandboxServer& server = Sandbox();
    const Credential proxy = server.Credentials().back();  // the key ending in 99
    const auto& items = server.Catalog().Items();
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        WebRequest request;
        request.url = server.BaseAddress() + "/item_get";
        request.method = "POST";
        request.postData = ItemProxyBody(items[next++ % items.size()].id, proxy);
        if (state.range(0) == 0) request.extraHeaders = "Connection: close\r\n";
        const std::string answer = WebClient::Fetch(request);
        if (answer.empty()) {
            state.SkipWithError("no answer");
            break;
        }
        bytes += answer.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(ItemCall)->ArgName("keep")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void PictureGet(benchmark::State& state) {
    sandbox::SandboxServer& server = Sandbox();
    const auto& items = server.Catalog().Items();
    std::size_t next = 0;
    for (auto _ : state) {
        WebRequest request;
        request.url =
            server.BaseAddress() + "/pic/main/" + items[next++ % items.size()].id + ".jpg";
        if (state.range(0) == 0) request.extraHeaders = "Connection: close\r\n";
        if (WebClient::Fetch(request).empty()) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(PictureGet)
    ->ArgName("keep")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
