// The item reader's XML work on a 100 KB item answer: loading it into XmlDocument and the path
// queries of ReadItemRecord, beside pugixml (where it is installed) parsing the same bytes and
// answering the same queries, once by child walks and once by XPath strings built per query as
// the reader builds its paths.
//
// XmlDocument keeps values raw (no entity is decoded, CR LF stays), so pugixml parses without
// entity decoding and line-end normalisation (parse_default minus parse_escapes and
// parse_eol): both then read the same values, which each reference checks before it runs.
#include <benchmark/benchmark.h>

#include <string>

#include "fixed_iterations.h"
#include "item_answer.h"
#include "package/item_fetch.h"
#include "support/xml_document.h"

#ifdef TESSALOOM_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

using namespace tessaloom;

const std::string& Answer() {
    static const std::string answer = bench::LargeItemAnswer();
    return answer;
}

bool SameRecord(const ItemRecord& a, const ItemRecord& b) {
    if (a.title != b.title || a.desc != b.desc || a.state != b.state || a.price != b.price ||
        a.props != b.props || a.propertyAlias != b.propertyAlias || a.skus.size() != b.skus.size())
        return false;
    for (std::size_t i = 0; i < a.skus.size(); ++i) {
        if (a.skus[i].price != b.skus[i].price || a.skus[i].quantity != b.skus[i].quantity ||
            a.skus[i].outerId != b.skus[i].outerId || a.skus[i].properties != b.skus[i].properties)
            return false;
    }
    return true;
}

void SetSizes(benchmark::State& state, const ItemRecord& record) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Answer().size()));
    state.counters["answerBytes"] = static_cast<double>(Answer().size());
    state.counters["skus"] = static_cast<double>(record.skus.size());
}

// reused=0: a new document per answer (pugixml's case below); reused=1: one document loaded
// again and again, as each worker's is.
void BM_XmlDocumentLoad(benchmark::State& state) {
    if (Answer().empty()) return state.SkipWithError("the test data could not be read");
    if (state.range(0) == 0) {
        for (auto _ : state) {
            XmlDocument document;
            benchmark::DoNotOptimize(document.Load(Answer()));
        }
    } else {
        XmlDocument document;
        for (auto _ : state) benchmark::DoNotOptimize(document.Load(Answer()));
    }
    XmlDocument document;
    document.Load(Answer());
    SetSizes(state, ReadItemRecord(document));
}
BENCHMARK(BM_XmlDocumentLoad)
    ->ArgName("reused")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_XmlDocumentReadItemRecord(benchmark::State& state) {
    if (Answer().empty()) return state.SkipWithError("the test data could not be read");
    XmlDocument document;
    document.Load(Answer());
    ItemRecord record;
    for (auto _ : state) {
        record = ReadItemRecord(document);
        benchmark::DoNotOptimize(record.desc.data());
    }
    SetSizes(state, record);
}
BENCHMARK(BM_XmlDocumentReadItemRecord)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

// What a worker does with each answer: load, then read the record.
void BM_XmlDocumentLoadAndRead(benchmark::State& state) {
    if (Answer().empty()) return state.SkipWithError("the test data could not be read");
    XmlDocument document;  // reused from item to item, as the worker's is
    ItemRecord record;
    for (auto _ : state) {
        document.Load(Answer());
        record = ReadItemRecord(document);
        benchmark::DoNotOptimize(record.desc.data());
    }
    SetSizes(state, record);
}
BENCHMARK(BM_XmlDocumentLoadAndRead)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

#ifdef TESSALOOM_HAVE_PUGIXML

constexpr unsigned kPugiOptions = pugi::parse_default & ~pugi::parse_escapes & ~pugi::parse_eol;

bool PugiLoad(pugi::xml_document& document) {
    return document.load_buffer(Answer().data(), Answer().size(), kPugiOptions, pugi::encoding_utf8)
               .status == pugi::status_ok;
}

// The same fields as ReadItemRecord, by walking from the item element.
ItemRecord ReadByChildWalks(const pugi::xml_document& document) {
    const pugi::xml_node item = document.child("item_get_response").child("item");
    auto text = [&item](const char* name) { return std::string(item.child_value(name)); };
    ItemRecord r;
    r.title = text("title");
    r.cid = text("cid");
    r.sellerCids = text("seller_cids");
    r.state = item.child("location").child_value("state");
    r.city = item.child("location").child_value("city");
    r.price = text("price");
    r.num = text("num");
    r.features = text("features");
    r.itemSize = text("item_size");
    r.itemWeight = text("item_weight");
    const pugi::xml_node food = item.child("food_security");
    for (std::size_t i = 0; i < kFoodSecurityFieldCount; ++i)
        r.foodSecurity[i] = food.child_value(kFoodSecurityNames[i]);
    r.validThru = text("valid_thru");
    r.freightPayer = text("freight_payer");
    r.emsFee = text("ems_fee");
    r.expressFee = text("express_fee");
    r.postFee = text("post_fee");
    r.listTime = text("list_time");
    r.props = text("props");
    r.modified = text("modified");
    r.approveStatus = text("approve_status");
    r.hasWarranty = text("has_warranty");
    // From the last child to the first, as the reader stores them.
    for (pugi::xml_node sku = item.child("skus").last_child(); sku; sku = sku.previous_sibling()) {
        r.skus.push_back({sku.child_value("price"), sku.child_value("quantity"),
                          sku.child_value("outer_id"), sku.child_value("properties")});
    }
    r.inputPids = text("input_pids");
    r.inputStr = text("input_str");
    r.outerId = text("outer_id");
    r.propertyAlias = text("property_alias");
    r.desc = text("desc");
    return r;
}

// The same fields by XPath queries written out as text per query, as the reader writes its
// paths; "skus/@n" becomes "skus/*[n]".
ItemRecord ReadByXPath(const pugi::xml_document& document) {
    static const std::string base = "/item_get_response/item/";
    auto text = [&document](const std::string& path) {
        return std::string(document.select_node((base + path).c_str()).node().child_value());
    };
    ItemRecord r;
    r.title = text("title");
    r.cid = text("cid");
    r.sellerCids = text("seller_cids");
    r.state = text("location/state");
    r.city = text("location/city");
    r.price = text("price");
    r.num = text("num");
    r.features = text("features");
    r.itemSize = text("item_size");
    r.itemWeight = text("item_weight");
    for (std::size_t i = 0; i < kFoodSecurityFieldCount; ++i)
        r.foodSecurity[i] = text(std::string("food_security/") + kFoodSecurityNames[i]);
    r.validThru = text("valid_thru");
    r.freightPayer = text("freight_payer");
    r.emsFee = text("ems_fee");
    r.expressFee = text("express_fee");
    r.postFee = text("post_fee");
    r.listTime = text("list_time");
    r.props = text("props");
    r.modified = text("modified");
    r.approveStatus = text("approve_status");
    r.hasWarranty = text("has_warranty");
    const int skuCount = static_cast<int>(document.select_nodes((base + "skus/*").c_str()).size());
    for (int i = 1; i <= skuCount; ++i) {
        const std::string entry = "skus/*[" + std::to_string(skuCount + 1 - i) + "]";
        r.skus.push_back({text(entry + "/price"), text(entry + "/quantity"),
                          text(entry + "/outer_id"), text(entry + "/properties")});
    }
    r.inputPids = text("input_pids");
    r.inputStr = text("input_str");
    r.outerId = text("outer_id");
    r.propertyAlias = text("property_alias");
    r.desc = text("desc");
    return r;
}

// The references count only when they read what the engine reads.
bool ReferencesAgree(benchmark::State& state) {
    if (Answer().empty()) {
        state.SkipWithError("the test data could not be read");
        return false;
    }
    XmlDocument ours;
    pugi::xml_document theirs;
    if (!ours.Load(Answer()) || !PugiLoad(theirs)) {
        state.SkipWithError("the answer did not load");
        return false;
    }
    const ItemRecord expected = ReadItemRecord(ours);
    if (!SameRecord(expected, ReadByChildWalks(theirs)) ||
        !SameRecord(expected, ReadByXPath(theirs))) {
        state.SkipWithError("pugixml read a different record");
        return false;
    }
    return true;
}

void BM_PugixmlLoad(benchmark::State& state) {
    if (!ReferencesAgree(state)) return;
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(PugiLoad(document));
    }
    pugi::xml_document document;
    PugiLoad(document);
    SetSizes(state, ReadByChildWalks(document));
}
BENCHMARK(BM_PugixmlLoad)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_PugixmlChildWalks(benchmark::State& state) {
    if (!ReferencesAgree(state)) return;
    pugi::xml_document document;
    PugiLoad(document);
    ItemRecord record;
    for (auto _ : state) {
        record = ReadByChildWalks(document);
        benchmark::DoNotOptimize(record.desc.data());
    }
    SetSizes(state, record);
}
BENCHMARK(BM_PugixmlChildWalks)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_PugixmlXPath(benchmark::State& state) {
    if (!ReferencesAgree(state)) return;
    pugi::xml_document document;
    PugiLoad(document);
    ItemRecord record;
    for (auto _ : state) {
        record = ReadByXPath(document);
        benchmark::DoNotOptimize(record.desc.data());
    }
    SetSizes(state, record);
}
BENCHMARK(BM_PugixmlXPath)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

void BM_PugixmlLoadAndChildWalks(benchmark::State& state) {
    if (!ReferencesAgree(state)) return;
    pugi::xml_document document;
    ItemRecord record;
    for (auto _ : state) {
        PugiLoad(document);
        record = ReadByChildWalks(document);
        benchmark::DoNotOptimize(record.desc.data());
    }
    SetSizes(state, record);
}
BENCHMARK(BM_PugixmlLoadAndChildWalks)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::FixedIterationsFromEnvironment);

#endif  // TESSALOOM_HAVE_PUGIXML

}  // namespace

BENCHMARK_MAIN();
