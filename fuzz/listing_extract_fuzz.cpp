// Listing-page extraction on any page text, with PCRE2's JIT and with the interpreter: rows
// always carry an item number and the address built from it, the listing area is a piece of
// the page, and a page the patterns gave up on says so.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "listing/listing_layout.h"
#include "support/gbk_text.h"
#include "support/page_text.h"
#include "support/regex_matcher.h"

namespace {

using namespace tessaloom;

const std::string kHost = "item.test";

ListingPageRows Check(ListingExtractor& extractor, std::string_view page) {
    const ListingPageRows found = extractor.Extract(page, kHost);
    if (!found.matched) FUZZ_CHECK(found.rows.empty());
    for (const ItemRow& row : found.rows) {
        FUZZ_CHECK(!row.id.empty());
        FUZZ_CHECK(row.address == "http://" + kHost + "/item.htm?id=" + row.id);
        // Every field is a piece of the page; the name with its character references decoded.
        FUZZ_CHECK(page.find(row.id) != std::string_view::npos);
        FUZZ_CHECK(page.find(row.name) != std::string_view::npos ||
                   DecodeHtmlReferences(page).find(row.name) != std::string::npos);
        FUZZ_CHECK(page.find(row.price) != std::string_view::npos);
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ListingExtractor* jit = [] {
        SetRegexJitEnabled(true);
        return new ListingExtractor();
    }();
    static ListingExtractor* interpreter = [] {
        SetRegexJitEnabled(false);
        auto* extractor = new ListingExtractor();
        SetRegexJitEnabled(true);
        return extractor;
    }();
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const std::string_view area = ListingArea(page);
    FUZZ_CHECK(area.empty() || (area.data() >= page.data() &&
                                area.data() + area.size() <= page.data() + page.size()));
    const ListingPageRows a = Check(*jit, page);
    const ListingPageRows b = Check(*interpreter, page);
    // Both engines find the same rows on pages neither gave up on.
    if (!a.limitHit && !b.limitHit) {
        FUZZ_CHECK(a.matched == b.matched);
        FUZZ_CHECK(a.rows == b.rows);
    }
    return 0;
}
