// A long description's CPU work (about 30 KB with 40 picture tags): the clean-up of the escapes
// the answer leaves in it, the match of the picture-tag pattern, and the whole description
// picture pass (two downloads per picture, the address rewritten to the local file), with the
// pictures served by an in-memory picture host and the files dropped at the write seam.
//
// References: the clean-up's eleven replacements done with std::string find/replace on bytes
// (no character boundaries, so it may only be faster), and the picture-tag pattern matched by
// std::regex (ECMAScript, icase, "." written as "[^\n]" as the engine's dot stops at a line feed).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <regex>

#include "common/recording_events.h"
#include "common/recording_log.h"
#include "common/temp_folder.h"
#include "fixed_iterations.h"
#include "item_answer.h"
#include "listing/item_list.h"
#include "package/field_transforms.h"
#include "package/pictures.h"
#include "package/run_context.h"
#include "support/gbk_text.h"

namespace {

using namespace tessaloom;

constexpr int kPictures = 40;

const std::string& RawDescription() {
    static const std::string desc = bench::EscapedDescription();
    return desc;
}

const std::string& CleanedDescription() {
    static const std::string desc = CleanDescription(RawDescription());
    return desc;
}

// The clean-up written the plain way: each step a byte-wise find/replace over the whole text.
std::string CleanWithStdString(std::string text) {
    static const std::pair<std::string, std::string> kSteps[] = {
        {"&quot;", "\"\""},
        {",", Gbk("，")},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;nbsp;", " "},
        {"&amp;ldquo;", Gbk("“")},
        {"&amp;rdquo;", Gbk("”")},
        {"&amp;hellip;", Gbk("…")},
        {"&amp;mdash;", Gbk("—")},
        {"\r\n", ""},
        {"\n", ""},
    };
    for (const auto& [from, to] : kSteps) {
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        std::size_t at = 0;
        for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos;
             at = hit + from.size()) {
            out.append(text, at, hit - at);
            out += to;
        }
        out.append(text, at, std::string::npos);
        text.swap(out);
    }
    return text;
}

void BM_CleanDescription(benchmark::State& state) {
    std::string cleaned;
    for (auto _ : state) {
        cleaned = CleanDescription(RawDescription());
        benchmark::DoNotOptimize(cleaned.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * RawDescription().size()));
    state.counters["descBytes"] = static_cast<double>(RawDescription().size());
}
BENCHMARK(BM_CleanDescription)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_CleanDescription_StdString(benchmark::State& state) {
    if (CleanWithStdString(RawDescription()) != CleanedDescription())
        return state.SkipWithError("the byte-wise clean-up gave a different text");
    std::string cleaned;
    for (auto _ : state) {
        cleaned = CleanWithStdString(RawDescription());
        benchmark::DoNotOptimize(cleaned.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * RawDescription().size()));
    state.counters["descBytes"] = static_cast<double>(RawDescription().size());
}
BENCHMARK(BM_CleanDescription_StdString)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

std::vector<std::string> PicturePartsByEngine() {
    WorkerState worker;
    const int count = worker.pictureTagMatcher.Execute(CleanedDescription());
    std::vector<std::string> parts;
    for (int i = 1; i <= count; ++i) parts.push_back(worker.pictureTagMatcher.GetSubMatch(i, 1));
    return parts;
}

void BM_PictureTagMatch(benchmark::State& state) {
    WorkerState worker;  // its matchers are compiled once, as a worker's are
    int count = 0;
    for (auto _ : state) {
        count = worker.pictureTagMatcher.Execute(CleanedDescription());
        benchmark::DoNotOptimize(count);
    }
    if (count != kPictures) return state.SkipWithError("the pattern missed picture tags");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * CleanedDescription().size()));
    state.counters["matches"] = count;
}
BENCHMARK(BM_PictureTagMatch)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_PictureTagMatch_StdRegex(benchmark::State& state) {
    const std::regex pattern("<IMG [^\\n]*?\"http://([^\\n]*?)\"[^\\n]*?>",
                             std::regex::ECMAScript | std::regex::icase);
    const std::string& text = CleanedDescription();
    auto matchAll = [&] {
        std::vector<std::string> parts;
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            parts.push_back((*it)[1].str());
        return parts;
    };
    if (matchAll() != PicturePartsByEngine())
        return state.SkipWithError("std::regex found different picture addresses");
    std::size_t count = 0;
    for (auto _ : state) {
        const auto parts = matchAll();
        count = parts.size();
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["matches"] = static_cast<double>(count);
}
BENCHMARK(BM_PictureTagMatch_StdRegex)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

// Both description passes over the cleaned description: every picture is named from a first
// download, fetched again, written (dropped here) and its address rewritten.
void BM_DescriptionPictures(benchmark::State& state) {
    namespace fs = std::filesystem;
    // In memory where it can be, so that the disk does not weigh in.
    const testsupport::TempFolder temp(fs::exists("/dev/shm") ? std::string("/dev/shm")
                                                              : testsupport::TempParent());
    const fs::path folder = temp.Path();

    // The picture host: a JPEG-headed body of 20 KB for every address on its hosts.
    const std::string body = "\xFF\xD8\xFF\xE0" + std::string(20 * 1024, 'p');
    std::size_t downloads = 0, written = 0;

    ItemList list;
    testsupport::CountingLog log;
    testsupport::RecordingEvents events;
    FixedSettings settings(SettingsPage{},
                           ProgramOptions{PictureMode::AllDescriptionPictures,
                                          PictureFailurePolicy::Keep, PackageLayout::Version5});
    const CredentialList credentials = {{"k", "s"}};
    RunServices services;
    services.fetchPicture = [&body, &downloads](const std::string& url) {
        ++downloads;
        const bool served =
            url.rfind("http://img0", 0) == 0 && url.find(".taobaocdn.com/") != std::string::npos;
        WebResult result;
        result.status = served ? 200 : 404;
        if (served) result.body = body;
        return result;
    };
    services.writePicture = [&written](const std::string&, std::string_view bytes) {
        written += bytes.size();
        return std::string();
    };
    RunContext run(list, log, settings, events, credentials,
                   {.job = std::make_shared<JobState>(1),
                    .services = services,
                    .pictureFolder = folder.string()});

    WorkerState worker;
    worker.thread = 1;
    worker.row = 1;
    worker.itemNumber = "12903878803";
    worker.record.title = CleanTitle(Gbk("秋款新特 帽子衬衫 戴帽子的女长袖衬衫2182#"));
    for (auto _ : state) {
        worker.record.desc = CleanedDescription();
        DescriptionPictures(worker, run);
        benchmark::DoNotOptimize(worker.record.desc.data());
    }
    std::size_t rewritten = 0;
    for (std::size_t at = worker.record.desc.find("file://"); at != std::string::npos;
         at = worker.record.desc.find("file://", at + 1))
        ++rewritten;
    if (FindText(worker.record.desc, "http://") != kNoMatch || rewritten != kPictures)
        state.SkipWithError("a picture address was left in the description");
    state.counters["pictures"] = static_cast<double>(rewritten);
    state.counters["writtenBytes/desc"] =
        static_cast<double>(written) / static_cast<double>(state.iterations());
    state.counters["downloads/desc"] =
        static_cast<double>(downloads) / static_cast<double>(state.iterations());
    state.counters["descBytes"] = static_cast<double>(CleanedDescription().size());
}
BENCHMARK(BM_DescriptionPictures)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

}  // namespace

BENCHMARK_MAIN();
