#include "package/item_pictures.h"

namespace tessaloom {
namespace {

DownloadRequest PictureRequest(const std::string& url) {
    DownloadRequest request;
    request.url = url;
    request.maxBodyBytes = kPictureCap;
    return request;
}

}  // namespace

ItemPictures::~ItemPictures() { End(); }

void ItemPictures::Begin(const std::vector<std::string>& urls) {
    End();
    if (pool_ == nullptr) return;
    std::vector<DownloadRequest> requests;
    requests.reserve(urls.size());
    for (const std::string& url : urls) requests.push_back(PictureRequest(url));
    batch_ = pool_->Start(std::move(requests));
    for (std::size_t i = 0; i < urls.size(); ++i) waiting_[urls[i]].push_back(i);
}

WebResult ItemPictures::Fetch(const std::string& url, bool& cancelled,
                              const std::function<WebResult(const std::string&)>& fallback) {
    cancelled = false;
    if (pool_ == nullptr) return fallback(url);
    if (!batch_) batch_ = pool_->Start({});
    std::size_t index = 0;
    auto found = waiting_.find(url);
    if (found != waiting_.end() && !found->second.empty()) {
        index = found->second.front();
        found->second.pop_front();
    } else {
        index = batch_->Add(PictureRequest(url));
    }
    DownloadResult& result = batch_->Wait(index);
    cancelled = result.cancelled;
    WebResult web = std::move(result.web);
    result = DownloadResult();
    if (cancelled) web.fault = WebFault::NotSent;
    return web;
}

void ItemPictures::End() {
    batch_.reset();
    waiting_.clear();
}

}  // namespace tessaloom
