// The SKU text of items with 10,000 to 160,000 SKUs: TransformItemRecord with price adjustment
// and stock unification on, reading the settings for every entry as the workers do. Time per
// item should grow linearly with the SKU count (the complexity fit printed at the end says
// which order it found).
#include <benchmark/benchmark.h>

#include <string>

#include "fixed_iterations.h"
#include "package/field_transforms.h"
#include "package/run_interfaces.h"

namespace {

using namespace tessaloom;

ItemRecord RecordWithSkus(int count) {
    ItemRecord record;
    record.title = "sku bench";
    record.price = "99.00";
    record.skus.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        record.skus.push_back({std::to_string(90 + i % 50) + ".50", std::to_string(i % 100),
                               i % 4 == 0 ? std::string() : "SKU-" + std::to_string(i),
                               "1627207:" + std::to_string(28320 + i % 40) +
                                   ";20509:" + std::to_string(28383 + i % 9)});
    }
    return record;
}

void BM_SkuText(benchmark::State& state) {
    SettingsPage page;
    page.adjustPrice.checked = true;
    page.pricePercent = "120";
    page.priceDecimals = "2";
    page.unifyStock.checked = true;
    page.stockValue = "50";
    const FixedSettings settings(page, ProgramOptions{});
    const ItemRecord source = RecordWithSkus(static_cast<int>(state.range(0)));
    ItemRecord record;
    for (auto _ : state) {
        state.PauseTiming();
        record = source;
        state.ResumeTiming();
        TransformItemRecord(record, settings);
        benchmark::DoNotOptimize(record.skuText.data());
    }
    state.counters["skus"] = static_cast<double>(state.range(0));
    state.counters["skuTextBytes"] = static_cast<double>(record.skuText.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SkuText)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

}  // namespace

BENCHMARK_MAIN();
