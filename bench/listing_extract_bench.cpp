// Extraction of the item rows of one 500 KB listing page, per layout.
#include <benchmark/benchmark.h>

#include "listing/listing_layout.h"
#include "listing_html.h"
#include "support/gbk_text.h"

namespace {

using tessaloom::sandbox::ListingPage;
using tessaloom::sandbox::PageLayout;

// A page of about `bytes` in the given layout: items with Chinese titles between filler markup
// such as real pages carry (scripts, pictures, attributes).
std::string PageOfSize(PageLayout layout, std::size_t bytes) {
    ListingPage page;
    page.layout = layout;
    page.shopName = tessaloom::Gbk("小雨服饰旗舰店");
    page.pageTotal = 23;
    page.itemHost = "item.test";
    std::string filler = "<div class=\"pic\"><img data-ks-lazyload=\"http://img.test/bao/uploaded/i4/"
                         "T1abcdefghXXXXXXXX_!!0-item_pic.jpg_240x240.jpg\" alt=\"\"></div>\n";
    for (int i = 0; i < 3; ++i) filler += filler;
    for (int n = 0; tessaloom::sandbox::ListingPageHtml(page).size() < bytes; ++n) {
        page.entries.push_back({std::to_string(20000000000LL + n * 7919),
                                tessaloom::Gbk("新款韩版修身纯棉连衣裙 2026春季 包邮") + filler,
                                std::to_string(10 + n % 900) + ".00"});
        page.itemCount = static_cast<int>(page.entries.size());
        if (page.entries.size() > 5000) break;
    }
    return tessaloom::sandbox::ListingPageHtml(page);
}

void BM_ExtractListingPage(benchmark::State& state) {
    const auto layout = static_cast<PageLayout>(state.range(0));
    const std::string page = PageOfSize(layout, 500 * 1024);
    tessaloom::ListingExtractor extractor;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto found = extractor.Extract(page, "item.test");
        rows = found.rows.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ExtractListingPage)
    ->ArgName("layout")
    ->Arg(static_cast<int>(PageLayout::Ordinary))
    ->Arg(static_cast<int>(PageLayout::Wangpu))
    ->Arg(static_cast<int>(PageLayout::ShopStreet))
    ->Arg(static_cast<int>(PageLayout::NewTmall))
    ->Arg(static_cast<int>(PageLayout::NoLayout))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
