// Memory of the XML reader per byte of answer, for documents of about 40 MB in five shapes:
// many small elements (an item answer's SKU list), empty elements, deep nesting, elements
// with many attributes, and a long description. Every allocation of the process is counted
// (operator new is replaced in this program), so peakPerByte is the most the load held at once
// above what was held before it (the answer included), divided by the document's size, and
// keptPerByte what the loaded document keeps above that: the reader's own cost. inPlace=0 loads
// a copy of the answer, inPlace=1 takes the answer over as a worker does (LoadInPlace). Beside
// it, where it is installed, pugixml parsing the answer in place (load_buffer_inplace).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "support/xml_document.h"

#ifdef TESSALOOM_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front of it, so that a free knows how much it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_live.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace {

using namespace tessaloom;

constexpr std::size_t kTargetBytes = 40u << 20;

std::string Repeated(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string text = head;
    text.reserve(kTargetBytes + tail.size() + unit.size());
    while (text.size() + unit.size() + tail.size() <= kTargetBytes) text += unit;
    return text + tail;
}

std::string Document(int shape) {
    switch (shape) {
        case 0:  // small elements, as in a long SKU list
            return Repeated(
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><skus>",
                "<sku><price>9.5</price><quantity>3</quantity><sku_id>12</sku_id></sku>",
                "</skus></item></item_get_response>");
        case 1:  // empty elements: the smallest element there is
            return Repeated("<r>", "<a/>", "</r>");
        case 2: {  // deep nesting: every element inside the one before
            const std::size_t depth = kTargetBytes / 7;
            std::string text;
            text.reserve(depth * 7);
            for (std::size_t i = 0; i < depth; ++i) text += "<a>";
            for (std::size_t i = 0; i < depth; ++i) text += "</a>";
            return text;
        }
        case 3:  // attributes
            return Repeated("<r>", "<p a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>", "</r>");
        default:  // one long description, escaped, as the gateway sends it
            return Repeated("<item_get_response><item><title>t</title><desc>",
                            "&lt;p&gt;pure cotton, soft and light.&lt;/p&gt;",
                            "</desc></item></item_get_response>");
    }
}

const char* const kShapeNames[] = {"small elements", "empty elements", "deep nesting", "attributes",
                                   "description"};

void SetCounters(benchmark::State& state, std::size_t bytes, std::size_t peak, std::size_t kept,
                 int elements) {
    state.counters["documentMB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["elements"] = elements;
    state.counters["peakPerByte"] = static_cast<double>(peak) / static_cast<double>(bytes);
    state.counters["keptPerByte"] = static_cast<double>(kept) / static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_XmlLoadMemory(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const bool inPlace = state.range(1) != 0;
    const std::string text = Document(shape);
    state.SetLabel(kShapeNames[shape]);
    std::size_t peak = 0;
    std::size_t kept = 0;
    int elements = 0;
    for (auto _ : state) {
        XmlDocument document;
        std::string answer = text;  // the body as it arrived
        const std::size_t before = g_live.load();
        g_peak.store(before);
        const bool loaded =
            inPlace ? document.LoadInPlace(std::move(answer)) : document.Load(answer);
        peak = g_peak.load() - before;
        kept = g_live.load() - before;
        if (!loaded) return state.SkipWithError("the document did not load");
        elements = document.Store().Root();
    }
    SetCounters(state, text.size(), peak, kept, elements);
}
BENCHMARK(BM_XmlLoadMemory)
    ->ArgNames({"shape", "inPlace"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

#ifdef TESSALOOM_HAVE_PUGIXML

void BM_PugixmlLoadInPlaceMemory(benchmark::State& state) {
    pugi::set_memory_management_functions(Allocate, Release);
    const int shape = static_cast<int>(state.range(0));
    std::string text = Document(shape);
    state.SetLabel(kShapeNames[shape]);
    std::size_t peak = 0;
    std::size_t kept = 0;
    int elements = 0;
    for (auto _ : state) {
        pugi::xml_document document;
        std::string answer = text;
        const std::size_t before = g_live.load();
        g_peak.store(before);
        const bool loaded = document.load_buffer_inplace(
            answer.data(), answer.size(),
            pugi::parse_default & ~pugi::parse_escapes & ~pugi::parse_eol, pugi::encoding_utf8);
        peak = g_peak.load() - before;
        kept = g_live.load() - before;
        if (!loaded) return state.SkipWithError("the document did not load");
        elements = static_cast<int>(document.select_nodes("//*").size());
    }
    SetCounters(state, text.size(), peak, kept, elements);
}
BENCHMARK(BM_PugixmlLoadInPlaceMemory)
    ->ArgName("shape")
    ->DenseRange(0, 4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

#endif  // TESSALOOM_HAVE_PUGIXML

}  // namespace

BENCHMARK_MAIN();
