// Memory against a hostile service whose answers never end: one exchange stops at its cap,
// and a whole run of five workers against an endless gateway and endless pictures stays
// bounded. Then the five workers receive large item answers at once: answers of about 30 MB
// (past the item answer cap: each is refused as it arrives) and answers just under the cap
// (each read, made into its package row and written; the run's answer budget holds three at
// the cap at once, the other workers wait for room). Those answers are made as they are sent,
// so the service holds none of them. The figure is the process's peak resident set (it only
// grows, so the cases run from the smallest to the largest; run one case alone, with
// --benchmark_filter, for its own figure).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/credentials.h"
#include "common/recording_events.h"
#include "common/recording_log.h"
#include "listing/item_list.h"
#include "package/generation_job.h"
#include "support/activity_log.h"
#include "support/gbk_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An item answer of `size` bytes whose description (escaped HTML, as the gateway sends it)
// fills all but its frame; its bytes are made piece by piece while they are sent.
class LargeAnswer {
public:
    explicit LargeAnswer(std::size_t size)
        : head_("<item_get_response><item><title>" + Gbk("大描述宝贝") +
                "</title><price>9.00</price><num>5</num><desc>"),
          tail_("</desc></item></item_get_response>"),
          filler_(Gbk("&lt;p&gt;纯棉面料，舒适透气。&lt;/p&gt;")),
          size_(std::max(size, head_.size() + tail_.size())) {}
    std::size_t Size() const { return size_; }
    // Writes the bytes from `offset` on, up to `length` of them.
    void Write(std::size_t offset, std::size_t length, std::string& out) const {
        out.clear();
        const std::size_t fillerEnd = size_ - tail_.size();
        for (std::size_t at = offset; at < offset + length && at < size_;) {
            if (at < head_.size()) {
                out.push_back(head_[at++]);
            } else if (at < fillerEnd) {
                const std::size_t in = (at - head_.size()) % filler_.size();
                const std::size_t n =
                    std::min({filler_.size() - in, fillerEnd - at, offset + length - at});
                out.append(filler_, in, n);
                at += n;
            } else {
                out.push_back(tail_[at++ - fillerEnd]);
            }
        }
    }

private:
    std::string head_;
    std::string tail_;
    std::string filler_;
    std::size_t size_;
};

// Every answer is 200 with a chunked body that goes on until the client leaves, except under
// "/sized/N" and "/chunked/N": a LargeAnswer of N bytes, with its length or without it (a body
// that has to be read to learn its size).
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
        server_.Get(R"(/(sized|chunked)/(\d+))", [](const httplib::Request& request,
                                                    httplib::Response& response) {
            const auto answer = std::make_shared<LargeAnswer>(std::stoull(request.matches[2]));
            auto provide = [answer](std::size_t offset, std::size_t length,
                                    httplib::DataSink& sink) {
                if (offset >= answer->Size()) {
                    sink.done();
                    return true;
                }
                std::string piece;
                answer->Write(offset, std::min<std::size_t>(length, 1 << 16), piece);
                return sink.write(piece.data(), piece.size());
            };
            if (request.matches[1] == "sized") {
                response.set_content_provider(
                    answer->Size(), "text/xml",
                    [provide](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        return provide(offset, length, sink);
                    });
            } else {
                response.set_chunked_content_provider(
                    "text/xml",
                    [provide, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                        const bool going = provide(sent, 1 << 16, sink);
                        sent += 1 << 16;
                        return going;
                    });
            }
        });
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

// `items` items, one worker each at most, every answer from `path` with the item number after
// it; `written` of them must come through.
void RunItems(benchmark::State& state, const std::string& path, int items, int written) {
    const auto folder = std::filesystem::temp_directory_path() / "tessaloom-endless-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CredentialList credentials = {{"21000001", "s"}};
    FixedSettings settings;
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
    RunServices services = ProductionServices();
    const std::string address = Service().Base() + path;
    services.fetchItem = [address](const std::string& id, const Credential&, AnswerRoom& room) {
        WebRequest request;
        request.url = address + id;
        request.maxBodyBytes = kItemAnswerCap;
        request.timeoutSeconds = 120;
        request.room = &room;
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
        if (summary.successCount != written) state.SkipWithError("unexpected items written");
    }
    std::filesystem::remove_all(folder);
    state.counters["items"] = items;
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

// Five workers, every item answer endless (each fails with "答复过大" after its cap).
void BM_RunAgainstAnEndlessGateway(benchmark::State& state) {
    RunItems(state, "/router/rest?num_iid=", static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_RunAgainstAnEndlessGateway)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// Five items of about 30 MB each, sent without a length: read up to the cap, then refused.
void BM_FiveAnswersOf30MB(benchmark::State& state) {
    RunItems(state, "/chunked/" + std::to_string(std::size_t{30} << 20) + "?", 5, 0);
}
BENCHMARK(BM_FiveAnswersOf30MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Five items just under the cap each, with their length: every one read and written.
void BM_FiveAnswersAtTheCap(benchmark::State& state) {
    RunItems(state, "/sized/" + std::to_string(kItemAnswerCap - 4096) + "?", 5, 5);
}
BENCHMARK(BM_FiveAnswersAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(1);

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
