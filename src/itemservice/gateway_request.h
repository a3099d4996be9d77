// The signed address of one call to the open platform's REST gateway (protocol 2.0, MD5).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

struct GatewayParam {
    std::string name;
    std::string value;
};

// All texts are GBK bytes; the digest is taken over those bytes.
struct GatewayRequest {
    std::string appKey;       // sent as "app_key"
    std::string appSecret;    // signs the call; never sent
    std::string method;       // "taobao.item.get"
    std::string accessToken;  // "session"; empty leaves the parameter out
    std::string format;       // empty means "xml"
    std::string signMethod;   // empty means "md5"; the signature is MD5 whatever it says
    std::vector<GatewayParam> appParams;  // method-specific parameters, in order
};

// "http://" + gateway host + "/router/rest?".
std::string GatewayAddressBase();

// The whole request address: the sorted, non-empty pairs, percent-encoded, then
// "&sign=" and the signature over the unencoded values. Empty when the key or the secret is
// empty. Reads the clock for the timestamp; keeps no state.
std::string BuildGatewayAddress(const GatewayRequest& request);

// Upper-case MD5 of secret + name1 value1 name2 value2 ... + secret, over `pairs` as given.
std::string GatewaySignature(const std::vector<GatewayParam>& pairs, std::string_view secret);

// How names and values travel in the query (and in the proxy's form body): the RFC 3986
// unreserved bytes A-Z a-z 0-9 - . _ ~ and the harmless "," and ":" stay as they are, every
// other byte becomes "%" and two upper-case hexadecimal digits (a blank is "%20"). So a value
// can never add or cut a parameter, and plain item numbers and field lists go out unchanged.
std::string EncodeQueryComponent(std::string_view text);

}  // namespace tessaloom
