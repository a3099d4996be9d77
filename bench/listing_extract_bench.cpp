// Extraction of the item rows of one 500 KB listing page, per layout, beside std::regex doing
// the same: the layouts' item patterns tried in order until one finds items, then that
// layout's price pattern, and the rows paired up.
//
// The reference runs std::regex per item block, not on the whole page: libstdc++'s matcher
// backtracks by recursion, a frame or more for every character a lazy ".*?" steps over, so an
// attempt that scans far overflows the stack. On these pages the ordinary layout's pattern,
// tried on a page of another layout, starts at every new-window link and scans to the end of
// the page for a "permalink" that never comes: on the whole page that is a crash. The listing area
// is cut in front of each item's own element (class="item", or class="goods" on pages in no layout)
// and every block is matched on its own; on these pages no match spans two items, so the blocks
// find what the whole page holds (the rows are compared before timing).
#include <benchmark/benchmark.h>

#include <map>
#include <regex>

#include "fixed_iterations.h"
#include "listing/listing_layout.h"
#include "listing_html.h"
#include "support/gbk_text.h"
#include "support/page_text.h"

namespace {

using tessaloom::ItemRow;
using tessaloom::ListingLayout;
using tessaloom::sandbox::ListingPage;
using tessaloom::sandbox::PageLayout;

ListingPage PageWithEntries(PageLayout layout, std::size_t entries) {
    ListingPage page;
    page.layout = layout;
    page.shopName = tessaloom::Gbk("小雨服饰旗舰店");
    page.pageTotal = 23;
    page.itemHost = "item.test";
    std::string filler =
        "<div class=\"pic\"><img data-ks-lazyload=\"http://img.test/bao/uploaded/i4/"
        "T1abcdefghXXXXXXXX_!!0-item_pic.jpg_240x240.jpg\" alt=\"\"></div>\n";
    for (int i = 0; i < 3; ++i) filler += filler;
    // Links that open in a new window stand all over real pages; the ordinary layout's pattern
    // starts like them.
    filler = "<a target=\"_blank\" href=\"http://rate.test/shop.htm\">" + tessaloom::Gbk("评价") +
             "</a>\n" + filler;
    for (std::size_t n = 0; n < entries; ++n) {
        page.entries.push_back({std::to_string(20000000000LL + static_cast<long long>(n) * 7919),
                                tessaloom::Gbk("新款韩版修身纯棉连衣裙 2026春季 包邮") + filler,
                                std::to_string(10 + n % 900) + ".00"});
    }
    page.itemCount = static_cast<int>(page.entries.size());
    return page;
}

// A page of at least `bytes` in the given layout: items with Chinese titles between filler
// markup such as real pages carry (scripts, pictures, attributes).
const std::string& PageOfSize(PageLayout layout, std::size_t bytes) {
    static std::map<std::pair<PageLayout, std::size_t>, std::string> pages;
    std::string& page = pages[{layout, bytes}];
    if (!page.empty()) return page;
    const std::size_t empty =
        tessaloom::sandbox::ListingPageHtml(PageWithEntries(layout, 0)).size();
    const std::size_t one = tessaloom::sandbox::ListingPageHtml(PageWithEntries(layout, 1)).size();
    std::size_t entries = (bytes - empty) / (one - empty);
    do {
        page = tessaloom::sandbox::ListingPageHtml(PageWithEntries(layout, entries++));
    } while (page.size() < bytes);
    return page;
}

// Both extractors run on one page of each layout, in milliseconds.
void EveryLayout(benchmark::internal::Benchmark* b) {
    b->ArgName("layout");
    for (PageLayout layout : {PageLayout::Ordinary, PageLayout::Wangpu, PageLayout::ShopStreet,
                              PageLayout::NewTmall, PageLayout::NoLayout}) {
        b->Arg(static_cast<int>(layout));
    }
    b->Unit(benchmark::kMillisecond);
    tessaloom::bench::FixedIterationsFromEnvironment(b);
}

void BM_ExtractListingPage(benchmark::State& state) {
    const auto layout = static_cast<PageLayout>(state.range(0));
    const std::string& page = PageOfSize(layout, 500 * 1024);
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
BENCHMARK(BM_ExtractListingPage)->Apply(EveryLayout);

// The listing pattern in ECMAScript: the engine's dot takes every byte, line feeds included.
std::string EcmaScriptPattern(std::string_view pattern) {
    std::string out;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
        } else if (inClass) {
            out += c;
            inClass = c != ']';
        } else if (c == '[') {
            out += c;
            inClass = true;
        } else if (c == '.') {
            out += "[\\s\\S]";
        } else {
            out += c;
        }
    }
    return out;
}

// The listing area cut in front of every item element.
std::vector<std::string_view> ItemBlocks(std::string_view area) {
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    for (std::size_t at = 0;; ++at) {
        const std::size_t item = area.find("class=\"item\"", at);
        const std::size_t goods = area.find("class=\"goods\"", at);
        at = std::min(item, goods);
        if (at == std::string_view::npos) break;
        const std::size_t open = area.rfind('<', at);
        if (open != std::string_view::npos && open > start) {
            blocks.push_back(area.substr(start, open - start));
            start = open;
        }
    }
    blocks.push_back(area.substr(start));
    return blocks;
}

class StdRegexExtractor {
public:
    StdRegexExtractor() {
        for (ListingLayout layout : tessaloom::kListingLayouts) {
            const auto flags = std::regex::ECMAScript | std::regex::icase;
            item_.emplace_back(EcmaScriptPattern(tessaloom::ListingItemPattern(layout)), flags);
            price_.emplace_back(EcmaScriptPattern(tessaloom::ListingPricePattern(layout)), flags);
        }
    }

    std::vector<ItemRow> Extract(std::string_view page, const std::string& itemHost) const {
        std::vector<ItemRow> rows;
        const std::string_view area = tessaloom::ListingArea(page);
        if (area.empty()) return rows;
        const std::vector<std::string_view> blocks = ItemBlocks(area);
        for (std::size_t l = 0; l < tessaloom::kListingLayouts.size(); ++l) {
            const auto items = FindAll(item_[l], blocks);
            if (items.empty()) continue;
            const auto prices = FindAll(price_[l], blocks);
            for (std::size_t i = 0; i < items.size(); ++i) {
                ItemRow row;
                Fields(tessaloom::kListingLayouts[l], items[i], row.id, row.name);
                if (row.id.empty()) continue;
                if (i < prices.size()) row.price = prices[i][1];
                row.address = "http://" + itemHost + "/item.htm?id=" + row.id;
                rows.push_back(std::move(row));
            }
            return rows;
        }
        return rows;
    }

private:
    using Groups = std::vector<std::string>;

    static std::vector<Groups> FindAll(const std::regex& pattern,
                                       const std::vector<std::string_view>& blocks) {
        std::vector<Groups> found;
        for (std::string_view block : blocks) {
            using Iterator = std::regex_iterator<std::string_view::const_iterator>;
            for (Iterator it(block.begin(), block.end(), pattern), end; it != end; ++it) {
                Groups groups;
                for (std::size_t g = 0; g < it->size(); ++g) groups.push_back((*it)[g].str());
                found.push_back(std::move(groups));
            }
        }
        return found;
    }

    // Item number and title by the layout's groups, as the engine takes them.
    static void Fields(ListingLayout layout, const Groups& g, std::string& id, std::string& title) {
        switch (layout) {
            case ListingLayout::Ordinary:
                id = tessaloom::TextBetween(g[1], "id=", "&");
                title = g[2];
                return;
            case ListingLayout::Wangpu:
                id = g[1];
                title = g[2];
                return;
            case ListingLayout::ShopStreet:
                id = g[2];
                title = g[1];
                return;
            case ListingLayout::NewTmall:
                id = g[1].substr(0, g[1].find('&') == std::string::npos ? 0 : g[1].find('&'));
                title = g[2];
                return;
        }
    }

    std::vector<std::regex> item_;
    std::vector<std::regex> price_;
};

void BM_ExtractListingPage_StdRegex(benchmark::State& state) {
    const auto layout = static_cast<PageLayout>(state.range(0));
    const std::string& page = PageOfSize(layout, 500 * 1024);
    const StdRegexExtractor extractor;
    tessaloom::ListingExtractor engine;
    if (extractor.Extract(page, "item.test") != engine.Extract(page, "item.test").rows)
        return state.SkipWithError("std::regex found different rows");
    std::size_t rows = 0;
    for (auto _ : state) {
        auto found = extractor.Extract(page, "item.test");
        rows = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ExtractListingPage_StdRegex)->Apply(EveryLayout);

}  // namespace

BENCHMARK_MAIN();
