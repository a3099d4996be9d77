/*
 * Builds the signed request address for one REST gateway call. The protocol parameters are added
 * to the method's own, the list is sorted by name, and pairs with an empty name or value are
 * dropped. Each name and value is percent-encoded into the query. The same pairs, unencoded and
 * framed by the secret, are MD5-signed, and the signature is appended as "sign". The timestamp
 * comes from the current clock, so repeated calls give different addresses.
 */
#include "itemservice/gateway_request.h"

#include <algorithm>

#include "app/clock.h"
#include "app/endpoints.h"
#include "app/time_text.h"
#include "support/md5.h"

namespace tessaloom {
namespace {

bool StaysUnencoded(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ',' || c == ':';
}

// Returns a reference to one of its arguments, so callers pass long-lived strings, here function
// statics.
const std::string& OrDefault(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

std::string GatewayAddressBase() {
    return EndpointAddress(CurrentEndpoints().gatewayHost) + "/router/rest?";
}

std::string EncodeQueryComponent(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (StaysUnencoded(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low nibble: a blank (0x20) becomes "%20", and the byte 0xB1
            // becomes "%B1".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string GatewaySignature(const std::vector<GatewayParam>& pairs, std::string_view secret) {
    std::string text(secret);
    for (const GatewayParam& pair : pairs) {
        text += pair.name;
        text += pair.value;
    }
    text += secret;
    return Md5HexUpper(text);
}

std::string BuildGatewayAddress(const GatewayRequest& request) {
    if (request.appKey.empty() || request.appSecret.empty()) return {};

    // Statics so that OrDefault's returned reference outlives the call.
    static const std::string kXml = "xml";
    static const std::string kMd5 = "md5";
    std::vector<GatewayParam> pairs = request.appParams;
    pairs.push_back({"app_key", request.appKey});
    pairs.push_back({"format", OrDefault(request.format, kXml)});
    pairs.push_back({"sign_method", OrDefault(request.signMethod, kMd5)});
    pairs.push_back({"v", "2.0"});
    pairs.push_back({"method", request.method});
    pairs.push_back({"session", request.accessToken});
    pairs.push_back({"timestamp", GatewayTimestamp(CurrentClock().Now())});

    // std::string orders bytes as unsigned values, a prefix first.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const GatewayParam& a, const GatewayParam& b) { return a.name < b.name; });
    // Removal follows the sort; an empty access token therefore leaves "session" out of both the
    // query and the signature.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [](const GatewayParam& pair) {
                                   return pair.name.empty() || pair.value.empty();
                               }),
                pairs.end());

    std::string query;
    for (const GatewayParam& pair : pairs) {
        if (!query.empty()) query += '&';
        query += EncodeQueryComponent(pair.name);
        query += '=';
        query += EncodeQueryComponent(pair.value);
    }
    // The signature covers exactly the pairs left in the query, in the same sorted order, but over
    // their raw bytes.
    return GatewayAddressBase() + query + "&sign=" + GatewaySignature(pairs, request.appSecret);
}

}  // namespace tessaloom
