/*
 * Judges web answers as pictures and drives the tries of one picture download. HasPictureSignature
 * checks only the leading bytes; JudgePictureAnswer turns one WebResult into a verdict with a GBK
 * cause and a retry flag; DownloadPicture calls fetch in a loop, counts the tries each fetch made
 * itself as well as its own, and paces each further try by that count. The loop ends on a picture,
 * a refusal, a cancelled fetch, a failure not worth retrying, the try limit, a mayAsk that says
 * no, or a wait that returns false.
 */
#include "package/picture_fetch.h"

#include <algorithm>

#include "support/gbk_text.h"

namespace tessaloom {

bool HasPictureSignature(std::string_view bytes) {
    auto starts = [bytes](std::string_view prefix) {
        return bytes.substr(0, prefix.size()) == prefix;
    };
    if (starts("\xFF\xD8")) return true;                    // JPEG: its start-of-image marker
    if (starts("\x89PNG\r\n\x1A\n")) return true;           // PNG
    if (starts("GIF87a") || starts("GIF89a")) return true;  // GIF
    // A BMP needs at least 26 bytes, so a short body that merely starts with "BM" is not a
    // picture.
    if (starts("BM") && bytes.size() >= 26) return true;    // BMP: file and info headers
    return starts("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP";
}

PictureVerdict JudgePictureAnswer(const WebResult& result) {
    PictureVerdict verdict;
    if (!result.Answered() || result.status != 200) {
        verdict.cause = WebFailureCause(result);
        if (verdict.cause.empty()) verdict.cause = "HTTP " + std::to_string(result.status);
        verdict.retry = IsTransient(result);
        return verdict;
    }
    if (result.body.empty()) {
        static const std::string empty = Gbk("图片为空");
        verdict.cause = empty;
    } else if (!HasPictureSignature(result.body)) {
        static const std::string notPicture = Gbk("不是图片");
        verdict.cause = notPicture;
    } else {
        verdict.picture = true;
        return verdict;
    }
    // A host that answers with an empty or foreign body is often busy: worth another try.
    verdict.retry = true;
    return verdict;
}

PictureDownload DownloadPicture(
    const std::function<DownloadResult()>& fetch, int tries, const RetryPacing& pacing,
    const std::function<bool()>& mayAsk,
    const std::function<void(const std::string& cause, std::chrono::milliseconds pause,
                             int nextTry)>& retrying,
    const std::function<bool(std::chrono::milliseconds pause)>& wait) {
    // The pause after the made-th try: made 1 takes pauses[0], and any count from kTries-1 up
    // reuses pauses[kTries-2].
    auto pauseAfter = [&pacing](int made) {
        return pacing.pauses[std::clamp(made, 1, RetryPacing::kTries - 1) - 1];
    };
    PictureDownload download;
    int made = 0;
    for (;;) {
        DownloadResult result = fetch();
        if (result.cancelled) {
            download.stopped = true;
            return download;
        }
        // Tries the fetch made itself count toward `tries` and are reported with the number of the
        // try that followed them.
        for (const WebResult& earlier : result.earlierTries) {
            ++made;
            if (retrying) retrying(JudgePictureAnswer(earlier).cause, pauseAfter(made), made + 1);
        }
        ++made;
        if (!result.refused.empty()) {
            download.cause = result.refused;
            return download;
        }
        const PictureVerdict verdict = JudgePictureAnswer(result.web);
        if (verdict.picture) {
            download.picture = true;
            download.bytes = std::move(result.web.body);
            return download;
        }
        download.cause = verdict.cause;
        if (!verdict.retry || made >= tries || (mayAsk && !mayAsk())) return download;
        const std::chrono::milliseconds pause = pauseAfter(made);
        if (retrying) retrying(verdict.cause, pause, made + 1);
        if (wait && !wait(pause)) {
            download.stopped = true;
            return download;
        }
    }
}

}  // namespace tessaloom
