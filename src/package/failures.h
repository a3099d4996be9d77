// How a run meets failure: the pacing of retries (a seam tests shorten), the credentials that
// rest after the gateway limited their calls, the causes that fail an item, the tally of
// failed items by cause, and the new log lines that name them.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_result.h"

namespace tessaloom {

class XmlDocument;

// Tries per request, the pauses between them, and how long a stated second of a gateway ban
// lasts. Production uses the defaults; tests shorten every duration.
struct RetryPacing {
    static constexpr int kTries = 3;
    // The pause before the second and before the third try.
    std::chrono::milliseconds pauses[kTries - 1] = {std::chrono::milliseconds(500),
                                                    std::chrono::milliseconds(2000)};
    std::chrono::milliseconds second{1000};  // one second of a stated ban
    int defaultBanSeconds = 60;              // a ban that states no length
    int longestWaitSeconds = 600;            // waiting for a rested credential, per item
    // A request still running after this is logged once, with its address.
    std::chrono::milliseconds slowNotice{10000};
    // Optional pictures (description, background and property pictures) get one try with
    // this time-out (the web time-out when that is shorter); an item is written without them.
    int optionalPictureSeconds = 15;
};

// The gateway's error answer as the response document holds it.
struct GatewayError {
    std::string code, message, subCode, subMessage;  // GBK
    bool RateLimited() const;
    // The credential itself was refused (a limit on its calls, an invalid key or signature,
    // an application without the permission): another credential may be served. Any other
    // error is the item's or the platform's, and another credential would meet it too.
    bool OfTheCredential() const;
    // The platform's own passing failure ("isp." sub-codes, "Service Currently Unavailable"):
    // worth another try, with the same credential.
    bool Transient() const;
    // The ban's length stated by the sub-message ("This ban will last for 71 more seconds");
    // none when it states none.
    std::optional<int> StatedBanSeconds() const;
    // "网关错误 7 App Call Limited (accesscontrol.limited-by-app-api-access-count)".
    std::string Cause() const;
};
// The error answer in the loaded document; none when "@1/msg" is empty.
std::optional<GatewayError> ReadGatewayError(const XmlDocument& document);

// Credentials that rest until a gateway ban ends, shared by the workers of one run.
class CredentialRests {
public:
    using Clock = std::chrono::steady_clock;
    explicit CredentialRests(std::size_t count = 0) : until_(count) {}
    void Reset(std::size_t count);
    // `cause` is the ban's, for an item that cannot wait for the credentials to come back.
    void Rest(std::size_t index, Clock::time_point until, const std::string& cause);
    std::string LastCause() const;
    bool Resting(std::size_t index, Clock::time_point now) const;
    // When the first resting credential comes back; none when one is free now.
    std::optional<Clock::time_point> AllRestUntil(Clock::time_point now) const;
    // True once per end time: the one worker that logs the wait.
    bool ClaimWaitNotice(Clock::time_point end);

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> until_;
    std::optional<Clock::time_point> noticed_;
    std::string lastCause_;
};

// Why an item failed: `group` gathers like failures in the summary, `text` is what the item's
// line says (for most causes the two are the same; a picture that cannot be written names its
// path in the text only). GBK.
struct FailureCause {
    std::string group;
    std::string text;
    bool empty() const { return text.empty(); }
};
FailureCause SimpleCause(std::string text);
FailureCause PictureWriteCause(const std::string& pathUtf8, const std::string& reason);
// "答复无法读取": an answer that is not a readable document.
const std::string& UnreadableAnswerCause();
// "答复中没有宝贝": a readable answer without an item title.
const std::string& NoItemCause();

// One group of failed items, in the order the first of them failed.
struct FailureGroup {
    std::string cause;                     // GBK
    std::vector<std::string> itemNumbers;  // in the order they failed
};

class FailureTally {
public:
    void Add(const FailureCause& cause, const std::string& itemNumber);
    void AddMissingPictures() {
        std::lock_guard lock(mutex_);
        ++itemsWithMissingPictures_;
    }
    std::vector<FailureGroup> Groups() const;
    int ItemsWithMissingPictures() const;

private:
    mutable std::mutex mutex_;
    std::vector<FailureGroup> groups_;
    std::map<std::string, std::size_t> index_;
    int itemsWithMissingPictures_ = 0;
};

// Log lines of failures (without the leading date-time text; GBK, CR LF at the end).
// "线程：1  第3个宝贝 连接超时，0.5秒后重试（第 2/3 次）"
std::string LineRetrying(int thread, int row, const std::string& cause,
                         std::chrono::milliseconds pause, int nextTry);
// "线程：1  第：3/10 个宝贝 ID：123 失败原因：连接超时"
std::string LineItemFailed(int thread, int row, int total, const std::string& itemNumber,
                           const std::string& cause);
// "线程：1  应用密钥 21000001 调用受限，暂停使用 71 秒"
std::string LineCredentialRests(int thread, const std::string& key, int seconds);
// "所有应用密钥均调用受限，等待至 2026年3月1日9时6分14秒"
std::string LineAllCredentialsRest(const std::string& endText);
// "线程：1  第：3/10 个宝贝 主图 2/5 下载失败：HTTP 404，已从图片列中略去"
std::string LineMainPictureMissing(int thread, int row, int total, int i, int c,
                                   const std::string& cause);
std::string LinePropertyPictureMissing(int thread, int row, int total, int i, int c,
                                       const std::string& cause);
// "线程：1  第：3/10 个宝贝 描述图片 2/5 下载失败：HTTP 404"
std::string LineDescriptionPictureFailed(int thread, int row, int total, int i, int c,
                                         const std::string& cause);
// "线程：1  第：3/10 个宝贝 请求已进行 10 秒仍未完成：http://img.example/a.jpg"
std::string LineRequestSlow(int thread, int row, int total, std::chrono::milliseconds after,
                            const std::string& address);
// "线程：1  第：3/10 个宝贝 缺少 2 张图片，已写入数据包"
std::string LineItemWrittenWithoutPictures(int thread, int row, int total, int missing);

// The date-time text of now plus `seconds`, in the activity log's form.
std::string DateTimeTextAfter(int seconds);

}  // namespace tessaloom
