#include "package/item_pictures.h"

namespace tessaloom {

ItemPictures::~ItemPictures() { End(); }

void ItemPictures::Begin(std::vector<DownloadRequest> requests) {
    End();
    if (pool_ == nullptr) return;
    for (std::size_t i = 0; i < requests.size(); ++i) waiting_[requests[i].url].push_back(i);
    batch_ = pool_->Start(std::move(requests));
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
    if (!batch_) batch_ = pool_->Start({});
    std::size_t index = 0;
    auto found = waiting_.find(request.url);
    if (found != waiting_.end() && !found->second.empty()) {
        index = found->second.front();
        found->second.pop_front();
    } else {
        index = batch_->Add(request);
    }
    DownloadResult& held = batch_->Wait(index);
    result = std::move(held);
    held = DownloadResult();
    if (result.cancelled) result.web.fault = WebFault::NotSent;
    return result;
}

void ItemPictures::End() {
    batch_.reset();
    waiting_.clear();
}

}  // namespace tessaloom
