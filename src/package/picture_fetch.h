// One picture download judged as a picture: a picture counts only when the answer is HTTP 200
// with a body that begins with an image signature (JPEG, PNG, GIF, BMP, WebP). Anything else
// is a failed download, tried again when another try may help. Each function stands alone, so
// that whatever runs the downloads (one after another, or many at once) can call them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "package/retry_pacing.h"
#include "web/download_pool.h"
#include "web/web_result.h"

namespace tessaloom {

bool HasPictureSignature(std::string_view bytes);

struct PictureVerdict {
    bool picture = false;  // the body is a usable picture
    bool retry = false;    // a failed download that another try may mend
    std::string cause;  // GBK, when not a picture: "HTTP 404", "图片为空", "不是图片", ...
};
PictureVerdict JudgePictureAnswer(const WebResult& result);

struct PictureDownload {
    bool stopped = false;  // a stop came while waiting to try again
    bool picture = false;
    std::string bytes;  // the picture, when there is one
    std::string cause;  // GBK, when there is none
};

// Up to `tries` tries through `fetch` while the verdict says another try may help and
// `mayAsk` agrees. One fetch may make several tries itself (a download pool does) and tells of
// them in its earlier tries; a fetch refused by its policy ends the download with the reason.
// Every try but the last is told to `retrying(cause, pause, nextTry)`; before a further fetch
// `wait(pause)` runs, and a wait that returns false stops the download, as does a cancelled
// fetch.
PictureDownload DownloadPicture(
    const std::function<DownloadResult()>& fetch, int tries, const RetryPacing& pacing,
    const std::function<bool()>& mayAsk,
    const std::function<void(const std::string& cause, std::chrono::milliseconds pause,
                             int nextTry)>& retrying,
    const std::function<bool(std::chrono::milliseconds pause)>& wait);

}  // namespace tessaloom
