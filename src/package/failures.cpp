/*
 * Paces retries, sorts gateway error answers, and tracks credentials resting under a ban. It names
 * item failures and tallies them by cause. It also builds the GBK log lines that report them.
 * `ReadGatewayError` pulls the error fields from a loaded answer. Each `GatewayError` predicate
 * then decides whether to retry, switch credential or fail the item. `CredentialRests` and
 * `FailureTally` guard their state with their own mutex for the workers that share them.
 * `DateTimeTextAfter` turns a ban's length into the clock time shown to the user.
 */
#include "package/failures.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/clock.h"
#include "app/time_text.h"
#include "platform/platform.h"
#include "support/gbk_text.h"
#include "support/xml_document.h"

namespace tessaloom {
namespace {

std::string N(int value) { return std::to_string(value); }

// Texts from an answer are cut to a length a log line can hold, on a character boundary.
std::string Shortened(const std::string& text, std::size_t longest = 120) {
    // A GBK byte of 0x81 or more starts a two-byte character, so the cut never splits one. With
    // the limit at 120, a two-byte character starting at byte 119 would end past 120, so the text
    // is cut at 119 and "..." is added.
    if (text.size() <= longest) return text;
    std::size_t cut = 0;
    while (cut < text.size()) {
        const std::size_t next =
            cut + (static_cast<unsigned char>(text[cut]) >= 0x81 && cut + 1 < text.size() ? 2 : 1);
        if (next > longest) break;
        cut = next;
    }
    return text.substr(0, cut) + "...";
}

// Milliseconds printed as seconds with "%g": 500 gives "0.5" and 10000 gives "10".
std::string Seconds(std::chrono::milliseconds pause) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(pause.count()) / 1000.0);
    return text;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

bool GatewayError::RateLimited() const {
    if (code == "7") return true;
    // The platform's access-control sub-codes all name a limit on calls.
    return Contains(subCode, "accesscontrol") || Contains(subCode, "limited");
}

bool GatewayError::OfTheCredential() const {
    if (RateLimited()) return true;
    // 11 Insufficient isv permissions, 25 Invalid signature, 27 Invalid session, 29 Invalid
    // App Key.
    return code == "11" || code == "25" || code == "27" || code == "29";
}

bool GatewayError::Transient() const {
    // 10 Service Currently Unavailable; "isp." names a failure inside the platform.
    return code == "10" || subCode.rfind("isp.", 0) == 0;
}

// Example: "This ban will last for 71 more seconds" gives 71. The digits directly after "last for
// " are read. If none follow, or the phrase is missing, the result is none.
std::optional<int> GatewayError::StatedBanSeconds() const {
    static constexpr std::string_view kLead = "last for ";
    const std::size_t at = subMessage.find(kLead);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + kLead.size();
    long long seconds = 0;
    std::size_t digits = 0;
    for (; i < subMessage.size() && subMessage[i] >= '0' && subMessage[i] <= '9'; ++i, ++digits) {
        // Clamped at 1e9 on each step, so a long run of digits cannot overflow `long long` or the
        // later cast to `int`.
        seconds = std::min<long long>(seconds * 10 + (subMessage[i] - '0'), 1'000'000'000);
    }
    if (digits == 0) return std::nullopt;
    return static_cast<int>(seconds);
}

// The code is cut to 16 bytes, and the message and sub-code to 120 each. An empty sub-code adds no
// brackets.
std::string GatewayError::Cause() const {
    std::string text = Gbk("网关错误 ") + Shortened(code, 16) + " " + Shortened(message);
    if (!subCode.empty()) text += " (" + Shortened(subCode) + ")";
    return text;
}

std::optional<GatewayError> ReadGatewayError(const XmlDocument& document) {
    GatewayError error;
    error.message = document.GetText("@1/msg");
    // An answer with no "@1/msg" text is not treated as an error, whatever its other fields hold.
    if (error.message.empty()) return std::nullopt;
    error.code = document.GetText("@1/code");
    error.subCode = document.GetText("@1/sub_code");
    error.subMessage = document.GetText("@1/sub_msg");
    return error;
}

void CredentialRests::Reset(std::size_t count) {
    std::lock_guard lock(mutex_);
    // Every end goes back to the default time point. The noticed end is dropped too, so the first
    // shared wait of the new run is logged again.
    until_.assign(count, Clock::time_point());
    noticed_.reset();
}

void CredentialRests::Rest(std::size_t index, Clock::time_point until, const std::string& cause) {
    std::lock_guard lock(mutex_);
    if (index < until_.size()) until_[index] = std::max(until_[index], until);
    lastCause_ = cause;
}

std::string CredentialRests::LastCause() const {
    std::lock_guard lock(mutex_);
    return lastCause_;
}

bool CredentialRests::Resting(std::size_t index, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return index < until_.size() && until_[index] > now;
}

std::optional<CredentialRests::Clock::time_point> CredentialRests::AllRestUntil(
    Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // With no credentials there is nothing to wait for, so the result is none. Otherwise, ends at
    // now+30 s and now+70 s give now+30 s.
    if (until_.empty()) return std::nullopt;
    Clock::time_point first = Clock::time_point::max();
    for (const Clock::time_point until : until_) {
        if (until <= now) return std::nullopt;
        first = std::min(first, until);
    }
    return first;
}

bool CredentialRests::ClaimWaitNotice(Clock::time_point end) {
    std::lock_guard lock(mutex_);
    if (noticed_ && *noticed_ == end) return false;
    noticed_ = end;
    return true;
}

FailureCause SimpleCause(std::string text) { return {text, text}; }

FailureCause PictureWriteCause(const std::string& pathUtf8, const std::string& reason) {
    const std::string lead = Gbk("图片无法写入：");
    const std::string why = Utf8ToGbk(reason);
    return {lead + why, lead + Utf8ToGbk(pathUtf8) + ": " + why};
}

const std::string& UnreadableAnswerCause() {
    static const std::string text = Gbk("答复无法读取");
    return text;
}

const std::string& NoItemCause() {
    static const std::string text = Gbk("答复中没有宝贝");
    return text;
}

void FailureTally::Add(const FailureCause& cause, const std::string& itemNumber) {
    std::lock_guard lock(mutex_);
    // `try_emplace` stores `groups_.size()` only for a group not yet seen, and that is the slot
    // the following `push_back` fills.
    auto [at, added] = index_.try_emplace(cause.group, groups_.size());
    if (added) groups_.push_back({cause.group, {}});
    groups_[at->second].itemNumbers.push_back(itemNumber);
}

std::vector<FailureGroup> FailureTally::Groups() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

int FailureTally::ItemsWithMissingPictures() const {
    std::lock_guard lock(mutex_);
    return itemsWithMissingPictures_;
}

// `nextTry` is shown against `RetryPacing::kTries`, as in "2/3", and the pause is shown through
// `Seconds`.
std::string LineRetrying(int thread, int row, const std::string& cause,
                         std::chrono::milliseconds pause, int nextTry) {
    return Gbk("线程：") + N(thread) + Gbk("  第") + N(row) + Gbk("个宝贝 ") + cause + Gbk("，") +
           Seconds(pause) + Gbk("秒后重试（第 ") + N(nextTry) + "/" + N(RetryPacing::kTries) +
           Gbk(" 次）\r\n");
}

std::string LineItemFailed(int thread, int row, int total, const std::string& itemNumber,
                           const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 ID：") + itemNumber + Gbk(" 失败原因：") + cause + "\r\n";
}

std::string LineCredentialRests(int thread, const std::string& key, int seconds) {
    return Gbk("线程：") + N(thread) + Gbk("  应用密钥 ") + key + Gbk(" 调用受限，暂停使用 ") +
           N(seconds) + Gbk(" 秒\r\n");
}

std::string LineAllCredentialsRest(const std::string& endText) {
    return Gbk("  所有应用密钥均调用受限，等待至 ") + endText + "\r\n";
}

std::string LineMainPictureMissing(int thread, int row, int total, int i, int c,
                                   const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 主图 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause +
           Gbk("，已从图片列中略去\r\n");
}

std::string LinePropertyPictureMissing(int thread, int row, int total, int i, int c,
                                       const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 销售属性图片 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause +
           Gbk("，已从图片列中略去\r\n");
}

std::string LineDescriptionPictureFailed(int thread, int row, int total, int i, int c,
                                         const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 描述图片 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause + "\r\n";
}

std::string LineRequestSlow(int thread, int row, int total, std::chrono::milliseconds after,
                            const std::string& address) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 请求已进行 ") + Seconds(after) + Gbk(" 秒仍未完成：") + address + "\r\n";
}

std::string LineItemWrittenWithoutPictures(int thread, int row, int total, int missing) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 缺少 ") + N(missing) + Gbk(" 张图片，已写入数据包\r\n");
}

// Adds `seconds` to the wall-clock time of `CurrentClock`. It returns that moment in
// `DateTimeText` form, or the text of now when the time cannot be worked out.
std::string DateTimeTextAfter(int seconds) {
    const LocalTime now = CurrentClock().Now();
    std::tm parts{};
    parts.tm_year = now.year - 1900;
    parts.tm_mon = now.month - 1;
    parts.tm_mday = now.day;
    parts.tm_hour = now.hour;
    parts.tm_min = now.minute;
    // The seconds may pass 59; `mktime` carries them into minutes, hours and days. For example,
    // 9:05:50 plus 71 seconds gives 9:07:01.
    parts.tm_sec = now.second + seconds;
    // -1 leaves it to `mktime` to decide whether daylight saving applies to the resulting time.
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    std::tm local{};
    // When `mktime` fails or the local time cannot be read back, the end is shown as now rather
    // than left out.
    if (when == static_cast<std::time_t>(-1) || !platform::LocalTimeOf(when, local)) {
        return DateTimeText(now);
    }
    LocalTime end;
    end.year = local.tm_year + 1900;
    end.month = local.tm_mon + 1;
    end.day = local.tm_mday;
    end.hour = local.tm_hour;
    end.minute = local.tm_min;
    // A leap second of 60 is shown as 59, keeping the text within the range a clock shows.
    end.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return DateTimeText(end);
}

}  // namespace tessaloom
