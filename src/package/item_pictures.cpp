/*
 * Deduplicates a batch of picture requests by address, then serves each later ask from that one
 * download. Begin hands the distinct requests either to the run's store, one ticket each, or to
 * the pool as a single batch. Fetch counts down the asks left for an address and drops its entry
 * after the last one. End clears both the batch and the map, and Begin calls it first, so only the
 * latest hand-over is ever live.
 */
#include "package/item_pictures.h"

namespace tessaloom {

ItemPictures::~ItemPictures() { End(); }

void ItemPictures::Begin(std::vector<DownloadRequest> requests) {
    End();
    if (pool_ == nullptr) return;
    std::vector<DownloadRequest> distinct;
    for (DownloadRequest& request : requests) {
        // The first sight of an address creates an entry with no asks. For example, requests A, B,
        // A give distinct [A, B], with A at index 0 and 2 asks, and B at index 1 and 1 ask.
        Handed& handed = handed_[request.url];
        if (handed.asks++ > 0) {
            // One download for all: with the most tries any ask gave (a main picture's).
            DownloadRequest& first = distinct[handed.index];
            // The stronger request replaces the kept one in place, so the entry's index stays
            // valid.
            if (request.tries > first.tries) first = std::move(request);
            continue;
        }
        handed.index = distinct.size();
        distinct.push_back(std::move(request));
    }
    // With a store, no batch is started: each distinct address only gets its ticket.
    if (store_ != nullptr) {
        for (const DownloadRequest& request : distinct) {
            handed_[request.url].ticket = store_->Want(request);
        }
        return;
    }
    batch_ = pool_->Start(std::move(distinct));
}

DownloadResult ItemPictures::Fetch(const DownloadRequest& request,
                                   const std::function<WebResult(const std::string&)>& fallback) {
    DownloadResult result;
    if (pool_ == nullptr) {
        if (request.policy != nullptr) result.refused = request.policy->Refusal(request.url);
        if (!result.refused.empty()) {
            result.web.fault = WebFault::NotSent;
            return result;
        }
        result.web = fallback(request.url);
        if (request.policy != nullptr) request.policy->Ended(request.url, result.web);
        return result;
    }
    if (store_ != nullptr) {
        auto found = handed_.find(request.url);
        // The address was not handed over, or its asks are used up, so the store is asked again
        // with a fresh ticket.
        if (found == handed_.end() || found->second.asks == 0) {
            return store_->Take(store_->Want(request), request);
        }
        result = store_->Take(found->second.ticket, request);
        if (--found->second.asks == 0) handed_.erase(found);
        return result;
    }
    // Begin may not have run, so an empty batch is started before Add.
    if (!batch_) batch_ = pool_->Start({});
    auto found = handed_.find(request.url);
    if (found != handed_.end() && found->second.asks > 0) {
        Handed& handed = found->second;
        if (!handed.answer) {
            // The answer is moved out of the batch slot and the slot is emptied, so its bytes are
            // held only by the entry.
            DownloadResult& held = batch_->Wait(handed.index);
            handed.answer = std::move(held);
            held = DownloadResult();
            if (handed.answer->cancelled) handed.answer->web.fault = WebFault::NotSent;
        }
        // The last ask takes the answer; an earlier one a copy.
        if (--handed.asks > 0) return *handed.answer;
        result = std::move(*handed.answer);
        handed_.erase(found);
        return result;
    }
    // A retry or a late address is added to the same batch, and this call waits for it there.
    DownloadResult& held = batch_->Wait(batch_->Add(request));
    result = std::move(held);
    held = DownloadResult();
    if (result.cancelled) result.web.fault = WebFault::NotSent;
    return result;
}

void ItemPictures::End() {
    batch_.reset();
    handed_.clear();
}

}  // namespace tessaloom
