/*
 * Turns a WebResult into two decisions. IsTransient says whether another try may succeed.
 * WebFailureCause gives the cause a user reads, passed through Gbk, with sizes worded by SizeText.
 */
#include "web/web_result.h"

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// "8 MB", "64 KB", "1000 字节" (UTF-8).
std::string SizeText(std::size_t bytes) {
    // Whole MB are tried first. 8388608 gives "8 MB". 65536 is not a multiple of 1 << 20 but is of
    // 1024, so it gives "64 KB". 1000 is neither and is written in bytes. Zero divides evenly and
    // gives "0 MB".
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " 字节";
}

}  // namespace

bool IsTransient(const WebResult& result) {
    switch (result.fault) {
        case WebFault::TimedOut:
        case WebFault::Refused:
        case WebFault::Reset:
        case WebFault::CutShort:
            return true;
        case WebFault::None:
            // A whole answer counts as transient only for a 5xx or 429 status. A 404, or any 2xx,
            // gives false.
            return result.status >= 500 || result.status == 429;
        case WebFault::TooLarge:
            // An answer over its own cap would pass it again. Only an answer that found no shared
            // room may fit on a later try.
            return result.overBudget;
        case WebFault::HostNotFound:
        case WebFault::BadAddress:
        case WebFault::Untrusted:
        case WebFault::NotSent:
        case WebFault::Other:
            return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

std::string WebFailureCause(const WebResult& result) {
    switch (result.fault) {
        case WebFault::None:
            if (result.Ok()) return {};
            return "HTTP " + std::to_string(result.status);
        case WebFault::TimedOut:
            return Gbk("连接超时");
        case WebFault::Refused:
            return Gbk("连接被拒绝");
        case WebFault::Reset:
            return Gbk("连接被重置");
        case WebFault::CutShort:
            return Gbk("答复不完整");
        case WebFault::TooLarge:
            // A zero limit means no bound is known, so no size goes into the text.
            if (result.limit == 0) return Gbk("答复过大");
            return Gbk(std::string(result.overBudget ? "答复过大（同时读取的答复超过 "
                                                     : "答复过大（超过 ") +
                       SizeText(result.limit) + "）");
        case WebFault::HostNotFound:
            return Gbk("无法解析主机名");
        case WebFault::BadAddress:
            return Gbk("地址无效");
        case WebFault::NotSent:
            return Gbk("请求无法发送");
        case WebFault::Untrusted: {
            std::string text = Gbk("服务器证书不受信任");
            if (!result.errorText.empty()) text += Gbk("：") + result.errorText;
            return text;
        }
        case WebFault::Other:
            break;
    }
    // Other, and any value outside the enumerators, falls through to the general network error,
    // with libcurl's text appended when present.
    std::string text = Gbk("网络错误");
    if (!result.errorText.empty()) text += Gbk("：") + result.errorText;
    return text;
}

}  // namespace tessaloom
