#include "package/gateway_error.h"

#include <algorithm>
#include <string_view>

#include "support/gbk_text.h"
#include "support/xml_document.h"

namespace tessaloom {
namespace {

// Texts from an answer are cut to a length a log line can hold, on a character boundary.
std::string Shortened(const std::string& text, std::size_t longest = 120) {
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

std::optional<int> GatewayError::StatedBanSeconds() const {
    static constexpr std::string_view kLead = "last for ";
    const std::size_t at = subMessage.find(kLead);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + kLead.size();
    long long seconds = 0;
    std::size_t digits = 0;
    for (; i < subMessage.size() && subMessage[i] >= '0' && subMessage[i] <= '9'; ++i, ++digits) {
        seconds = std::min<long long>(seconds * 10 + (subMessage[i] - '0'), 1'000'000'000);
    }
    if (digits == 0) return std::nullopt;
    return static_cast<int>(seconds);
}

std::string GatewayError::Cause() const {
    std::string text = Gbk("网关错误 ") + Shortened(code, 16) + " " + Shortened(message);
    if (!subCode.empty()) text += " (" + Shortened(subCode) + ")";
    return text;
}

std::optional<GatewayError> ReadGatewayError(const XmlDocument& document) {
    GatewayError error;
    error.message = document.GetText("@1/msg");
    if (error.message.empty()) return std::nullopt;
    error.code = document.GetText("@1/code");
    error.subCode = document.GetText("@1/sub_code");
    error.subMessage = document.GetText("@1/sub_msg");
    return error;
}

}  // namespace tessaloom
