#include "package/item_fetch.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/clock.h"
#include "app/endpoints.h"
#include "app/time_text.h"
#include "itemservice/item_info.h"
#include "package/failure_cause.h"
#include "package/gateway_error.h"
#include "package/log_lines.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

enum class Step { Done, Again, Failed, Stop };

void AdvanceCursor(int& cursor, int count) {
    if (cursor == count) cursor = 0;
    ++cursor;
}

// Waits between tries; a pause holds the worker at its checkpoint and does not count.
Flow Wait(RunContext& run, Milliseconds duration) {
    Milliseconds left = duration;
    while (left.count() > 0) {
        const auto start = Clock::now();
        if (run.Job().Rest(left) == Flow::Stop) return Flow::Stop;
        left -= std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
        if (run.Job().CheckPoint() == Flow::Stop) return Flow::Stop;
    }
    return Flow::Go;
}

void Fail(WorkerState& worker, const std::string& cause) {
    worker.document.Clear();
    worker.failure = SimpleCause(cause);
}

// The item's request as the log names it: the service the credential reaches, and the item.
std::string RequestAddress(const std::string& itemNumber, const Credential& credential) {
    const Endpoints& endpoints = CurrentEndpoints();
    if (UsesItemProxy(credential.key)) {
        return EndpointAddress(endpoints.proxyHost) + "/item_get?_id=" + itemNumber;
    }
    return EndpointAddress(endpoints.gatewayHost) + "/router/rest?num_iid=" + itemNumber;
}

// One more passing failure of the item's request (a time-out, a broken connection, a 5xx
// answer, an unreadable answer, the platform's own error). The item has RetryPacing::kTries
// of them in all, whatever credential met them: Again after the pause, else Failed.
Step PassingFailure(const std::string& cause, WorkerState& worker, RunContext& run,
                    int& passingFailures) {
    ++passingFailures;
    if (passingFailures >= RetryPacing::kTries) {
        Fail(worker, cause);
        return Step::Failed;
    }
    const Milliseconds pause = run.Services().pacing.pauses[passingFailures - 1];
    run.Log(LineRetrying(worker.thread, worker.row, cause, pause, passingFailures + 1));
    return Wait(run, pause) == Flow::Stop ? Step::Stop : Step::Again;
}

// One request with the credential at the cursor, tried again after a passing fault (a
// time-out, a broken connection, a 5xx answer, an answer that is no readable document, one
// that found no room in the run's answer budget) while the item has tries left. Done with the
// answer loaded in the document, which holds the answer's room until the next request.
Step FetchInto(const std::string& itemNumber, WorkerState& worker, RunContext& run,
               int& passingFailures) {
    const Credential& credential =
        run.Credentials()[static_cast<std::size_t>(worker.credentialCursor - 1)];
    const RetryPacing& pacing = run.Services().pacing;
    for (;;) {
        if (run.Job().CheckPoint() == Flow::Stop) return Step::Stop;
        // The answer before this one is done with: its memory and its room go.
        worker.document.Clear();
        worker.answerRoom.Reset(&run.Answers());
        WebResult result;
        {
            SlowRequests::Watch watch(
                run.SlowWatch(), pacing.slowNotice,
                LineRequestSlow(worker.thread, worker.row, run.Job().ItemTotal(), pacing.slowNotice,
                                RequestAddress(itemNumber, credential)));
            result = run.Services().fetchItem(itemNumber, credential, worker.answerRoom);
        }
        std::string cause;
        bool transient = false;
        if (result.Ok()) {
            if (worker.document.LoadInPlace(std::move(result.body)) &&
                !worker.document.Store().Empty()) {
                return Step::Done;
            }
            cause = UnreadableAnswerCause();
            transient = true;
        } else {
            cause = WebFailureCause(result);
            transient = IsTransient(result);
        }
        worker.answerRoom.Reset(&run.Answers());  // no answer kept: others may have its room
        if (!transient) {
            Fail(worker, cause);
            return Step::Failed;
        }
        const Step step = PassingFailure(cause, worker, run, passingFailures);
        if (step != Step::Again) return step;
    }
}

// Moves the cursor on to the next credential that is not resting after a gateway ban. When
// every credential rests, waits for the first to come back (one worker logs the wait); an
// item that would wait longer in all than the pacing allows fails with the ban's cause.
Step AdvancePastResting(WorkerState& worker, RunContext& run, Milliseconds& waited) {
    const int count = static_cast<int>(run.Credentials().size());
    const RetryPacing& pacing = run.Services().pacing;
    for (;;) {
        const auto now = Clock::now();
        const std::optional<Clock::time_point> allRestUntil = run.Rests().AllRestUntil(now);
        if (!allRestUntil) {
            for (int tried = 0; tried < count; ++tried) {
                AdvanceCursor(worker.credentialCursor, count);
                const auto index = static_cast<std::size_t>(worker.credentialCursor - 1);
                if (!run.Rests().Resting(index, now)) return Step::Done;
            }
            continue;  // another worker's ban came in between: look again
        }
        const auto wait = std::chrono::ceil<Milliseconds>(*allRestUntil - now);
        const Milliseconds budget = pacing.second * pacing.longestWaitSeconds - waited;
        if (wait > budget) {
            Fail(worker, run.Rests().LastCause());
            return Step::Failed;
        }
        if (run.Rests().ClaimWaitNotice(*allRestUntil)) {
            const auto unit = std::max<long long>(pacing.second.count(), 1);
            const int seconds = static_cast<int>((wait.count() + unit - 1) / unit);
            run.Log(
                LineAllCredentialsRest(DateTimeText(SecondsLater(CurrentClock().Now(), seconds))));
        }
        if (Wait(run, wait) == Flow::Stop) return Step::Stop;
        waited += wait;
    }
}

// The credential at the cursor rests for the ban's stated length (or the default).
void RestCredential(WorkerState& worker, RunContext& run, const GatewayError& error) {
    const RetryPacing& pacing = run.Services().pacing;
    // A ban of no length would have the item asked again at once, over and over.
    const int seconds = std::max(1, error.StatedBanSeconds().value_or(pacing.defaultBanSeconds));
    const auto index = static_cast<std::size_t>(worker.credentialCursor - 1);
    run.Rests().Rest(index, Clock::now() + pacing.second * seconds, error.Cause());
    run.Log(LineCredentialRests(worker.thread, run.Credentials()[index].key, seconds));
}

}  // namespace

Flow FetchItemDocument(const std::string& itemNumber, WorkerState& worker, RunContext& run) {
    worker.failure = {};
    worker.record = ItemRecord();  // the last item's texts, as large as its answer
    const int count = static_cast<int>(run.Credentials().size());
    if (count == 0) {  // never during a run; an empty document reads as a failed request
        worker.document.Clear();
        return run.Job().CheckPoint();
    }
    Milliseconds waited{0};
    auto step = [&](Step result) { return result == Step::Stop ? Flow::Stop : Flow::Go; };
    // An item costs at most RetryPacing::kTries requests that meet a passing failure, plus
    // one for each credential refused for itself.
    int passingFailures = 0;
    int retries = 0;  // credentials refused for themselves
    if (Step s = AdvancePastResting(worker, run, waited); s != Step::Done) return step(s);
    if (Step s = FetchInto(itemNumber, worker, run, passingFailures); s != Step::Done) {
        return step(s);
    }
    for (;;) {
        const std::optional<GatewayError> error = ReadGatewayError(worker.document);
        if (!error) return Flow::Go;
        if (error->RateLimited()) {
            // Not the item's fault: the credential rests, and the item is asked again with
            // the next one that does not.
            RestCredential(worker, run, *error);
            if (Step s = AdvancePastResting(worker, run, waited); s != Step::Done) return step(s);
            if (Step s = FetchInto(itemNumber, worker, run, passingFailures); s != Step::Done) {
                return step(s);
            }
            continue;
        }
        if (error->Transient()) {
            // The platform's own passing failure: the same credential again, after a pause.
            if (Step s = PassingFailure(error->Cause(), worker, run, passingFailures);
                s != Step::Again) {
                return step(s);
            }
            if (Step s = FetchInto(itemNumber, worker, run, passingFailures); s != Step::Done) {
                return step(s);
            }
            continue;
        }
        if (!error->OfTheCredential()) {
            // The item's own error ("item does not exist"): every credential would meet it.
            worker.failure = SimpleCause(error->Cause());
            return Flow::Go;
        }
        if (retries == count) {  // every credential was refused: the item fails
            worker.failure = SimpleCause(error->Cause());
            return Flow::Go;
        }
        if (Step s = AdvancePastResting(worker, run, waited); s != Step::Done) return step(s);
        ++retries;
        if (Step s = FetchInto(itemNumber, worker, run, passingFailures); s != Step::Done) {
            return step(s);
        }
        run.Log(LineFetchFailedRetrying(worker.thread, worker.row));
        if (retries == count) {
            worker.credentialCursor = 0;
            run.Log(LineFetchFailedGivingUp(worker.thread, worker.row));
        }
    }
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
