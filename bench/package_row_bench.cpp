// An item's package row in the 4.X and 5.X layouts, built from the record of the 100 KB answer
// (176 SKUs, a 21 KB cleaned description, 5 main and 20 property pictures), and the field
// rewriting that comes before it. The machine has no reference for either: rowBytes and
// bytes_per_second say how far they are from a plain copy of what they write.
#include <benchmark/benchmark.h>

#include "fixed_iterations.h"
#include "item_answer.h"
#include "package/field_transforms.h"
#include "package/item_fetch.h"
#include "package/package_writer.h"
#include "package/run_interfaces.h"

namespace {

using namespace tessaloom;

FixedSettings Settings(PackageLayout layout) {
    SettingsPage page;
    page.adjustPrice.checked = true;
    page.pricePercent = "120";
    page.unifyStock.checked = true;
    page.stockValue = "50";
    page.selectedLayout = layout;
    return FixedSettings(page, ProgramOptions{PictureMode::AllDescriptionPictures,
                                              PictureFailurePolicy::Keep, layout});
}

const ItemRecord& ReadRecord() {
    static const ItemRecord record = [] {
        XmlDocument document;
        document.Load(bench::LargeItemAnswer());
        return ReadItemRecord(document);
    }();
    return record;
}

// The picture field as the picture steps write it: main pictures, then property pictures.
std::string PictureField(PackageLayout layout) {
    std::string field;
    for (int i = 0; i < 5; ++i) {
        field += "3f1c2b9e8d7a6f5e4d3c2b1a0f9e8d7" + std::to_string(i) +
                 (layout == PackageLayout::Version4 ? ":0:" : ":1:") + std::to_string(i) + ":|;";
    }
    for (int i = 0; i < 20; ++i) {
        field += "9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4" + std::to_string(i % 10) +
                 (layout == PackageLayout::Version4 ? ":1:0:" : ":2:0:") + "1627207:283" +
                 std::to_string(20 + i) + "|;";
    }
    return field;
}

void BM_TransformItemRecord(benchmark::State& state) {
    if (ReadRecord().skus.empty()) return state.SkipWithError("the test data could not be read");
    const FixedSettings settings = Settings(PackageLayout::Version5);
    ItemRecord record;
    for (auto _ : state) {
        record = ReadRecord();
        TransformItemRecord(record, settings);
        benchmark::DoNotOptimize(record.desc.data());
    }
    state.counters["skus"] = static_cast<double>(record.skus.size());
    state.counters["descBytes"] = static_cast<double>(ReadRecord().desc.size());
}
BENCHMARK(BM_TransformItemRecord)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_BuildPackageRow(benchmark::State& state) {
    if (ReadRecord().skus.empty()) return state.SkipWithError("the test data could not be read");
    // The benchmark's argument is the layout's number, 4 or 5.
    const PackageLayout layout =
        state.range(0) == 4 ? PackageLayout::Version4 : PackageLayout::Version5;
    ItemRecord record = ReadRecord();
    TransformItemRecord(record, Settings(layout));
    const std::string pictures = PictureField(layout);
    std::string row;
    for (auto _ : state) {
        row = BuildPackageRow(record, pictures, "12903878803", layout, "detail.tmall.com");
        benchmark::DoNotOptimize(row.data());
    }
    if (row.empty()) return state.SkipWithError("no row was built");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row.size()));
    state.counters["rowBytes"] = static_cast<double>(row.size());
}
BENCHMARK(BM_BuildPackageRow)
    ->ArgName("layout")
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

}  // namespace

BENCHMARK_MAIN();
