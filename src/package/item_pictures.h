// The pictures of one item, fetched at once. Before its picture stages run, the worker hands
// the run's download pool every address they will ask for, in the order they will ask; each
// stage then takes its answer, waiting for it when it has not come yet. The stages themselves
// stay as they are, one picture after another, so the item's row is built exactly as it would
// be without the pool; only the waiting overlaps. An address handed over more than once (the
// description's pictures are asked once to learn their type and again to be saved) is
// downloaded once: its answer serves every ask handed over for it. With the run's picture
// store, an address is downloaded once for the whole run (see PictureStore): the item's asks
// take the store's answer, and an ask beyond those handed over asks the store again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "package/picture_store.h"
#include "web/download_pool.h"
#include "web/web_result.h"

namespace tessaloom {

class ItemPictures {
public:
    ItemPictures() = default;
    ~ItemPictures();
    ItemPictures(const ItemPictures&) = delete;
    ItemPictures& operator=(const ItemPictures&) = delete;

    // The run's pool, for the worker's whole life; none: every Fetch goes to the fallback.
    // With a store, the pool's downloads go through it.
    void Attach(DownloadPool* pool, PictureStore* store = nullptr) {
        pool_ = pool;
        store_ = pool != nullptr ? store : nullptr;
    }
    // Hands the requests to the pool, all of them at once; what was handed over before and
    // not asked for is dropped.
    void Begin(std::vector<DownloadRequest> requests);
    // The answer for the request's address: the one handed over for it while asks for it
    // remain, or else a download of its own through the pool (a retry, or an address the
    // stages found late), or with a store, the store's answer for it then; the result is
    // cancelled when the pool stopped first. Without a pool, `fallback` makes one try on this
    // thread, asking the request's policy as the pool would.
    DownloadResult Fetch(const DownloadRequest& request,
                         const std::function<WebResult(const std::string&)>& fallback);
    // Drops what was handed over and not asked for (queued downloads are cancelled, running
    // ones end unseen; with a store they go on, for the items that name them later).
    void End();

private:
    DownloadPool* pool_ = nullptr;
    PictureStore* store_ = nullptr;
    std::unique_ptr<DownloadBatch> batch_;
    // Each address handed over: its download (in the batch, or the store's ticket), the asks
    // still to come, and without a store, once taken while asks remain, its answer.
    struct Handed {
        std::size_t index = 0;
        PictureStore::Ticket ticket;
        int asks = 0;
        std::optional<DownloadResult> answer;
    };
    std::unordered_map<std::string, Handed> handed_;
};

}  // namespace tessaloom
