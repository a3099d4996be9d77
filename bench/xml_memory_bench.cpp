// Memory of the XML reader per byte of answer, for documents of about 40 MB in four shapes:
// many small elements (an item answer's SKU list), empty elements, deep nesting, and elements
// with many attributes. Every allocation of the process is counted (operator new is replaced
// in this program), so peakPerByte is the most the load held at once above what was held
// before it, divided by the document's size, and keptPerByte what the loaded document keeps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "support/xml_document.h"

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
        default:  // attributes
            return Repeated("<r>", "<p a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>", "</r>");
    }
}

const char* const kShapeNames[] = {"small elements", "empty elements", "deep nesting",
                                   "attributes"};

void BM_XmlLoadMemory(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const std::string text = Document(shape);
    state.SetLabel(kShapeNames[shape]);
    double peakPerByte = 0;
    double keptPerByte = 0;
    int elements = 0;
    for (auto _ : state) {
        XmlDocument document;
        const std::size_t before = g_live.load();
        g_peak.store(before);
        const bool loaded = document.Load(text);
        const std::size_t peak = g_peak.load() - before;
        const std::size_t kept = g_live.load() - before;
        if (!loaded) return state.SkipWithError("the document did not load");
        peakPerByte = static_cast<double>(peak) / static_cast<double>(text.size());
        keptPerByte = static_cast<double>(kept) / static_cast<double>(text.size());
        elements = document.Store().Root();
    }
    state.counters["documentMB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["elements"] = elements;
    state.counters["peakPerByte"] = peakPerByte;
    state.counters["keptPerByte"] = keptPerByte;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlLoadMemory)
    ->ArgName("shape")
    ->DenseRange(0, 3)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
