// The gateway's error answer as the response document holds it, and what it means for the
// request: a limit on the credential's calls, a refused credential, a passing failure of the
// platform, or the item's own error.
#pragma once

#include <optional>
#include <string>

namespace tessaloom {

class XmlDocument;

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

}  // namespace tessaloom
