#include "package/item_fetch.h"

#include "package/log_lines.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

void AdvanceCursor(int& cursor, int count) {
    if (cursor == count) cursor = 0;
    ++cursor;
}

Flow FetchInto(const std::string& itemNumber, WorkerState& worker, RunContext& run) {
    if (run.job->CheckPoint() == Flow::Stop) return Flow::Stop;
    const Credential& credential =
        run.credentials[static_cast<std::size_t>(worker.credentialCursor - 1)];
    worker.document.Load(run.services.fetchItem(itemNumber, credential));
    return Flow::Go;
}

}  // namespace

Flow FetchItemDocument(const std::string& itemNumber, WorkerState& worker, RunContext& run) {
    const int count = static_cast<int>(run.credentials.size());
    if (count == 0) {  // never during a run; an empty document reads as a failed request
        worker.document.Clear();
        return run.job->CheckPoint();
    }
    int retries = 0;
    AdvanceCursor(worker.credentialCursor, count);
    if (FetchInto(itemNumber, worker, run) == Flow::Stop) return Flow::Stop;
    while (!worker.document.GetText("@1/msg").empty()) {
        AdvanceCursor(worker.credentialCursor, count);
        ++retries;
        if (FetchInto(itemNumber, worker, run) == Flow::Stop) return Flow::Stop;
        run.Log(LineFetchFailedRetrying(worker.thread, worker.row));
        if (retries == count) {
            worker.credentialCursor = 0;
            run.Log(LineFetchFailedGivingUp(worker.thread, worker.row));
            break;
        }
    }
    return Flow::Go;
}

ItemRecord ReadItemRecord(const XmlDocument& document) {
    static const std::string base = "item_get_response/item/";
    // Every field may end up in a file: no NUL, nothing that is not GBK.
    auto field = [&document](const std::string& path) {
        return SafeGbkText(document.GetText(path));
    };
    auto text = [&field](const char* path) { return field(base + path); };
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
    for (std::size_t i = 0; i < kFoodSecurityFieldCount; ++i) {
        r.foodSecurity[i] = field(base + "food_security/" + kFoodSecurityNames[i]);
    }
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
    const int skuCount = document.GetChildCount(base + "skus");
    r.skus.reserve(static_cast<std::size_t>(skuCount > 0 ? skuCount : 0));
    for (int i = 1; i <= skuCount; ++i) {
        const std::string entry = base + "skus/@" + std::to_string(skuCount + 1 - i);
        r.skus.push_back({field(entry + "/price"), field(entry + "/quantity"),
                          field(entry + "/outer_id"), field(entry + "/properties")});
    }
    r.inputPids = text("input_pids");
    r.inputStr = text("input_str");
    r.outerId = text("outer_id");
    r.propertyAlias = text("property_alias");
    r.desc = text("desc");
    return r;
}

}  // namespace tessaloom
