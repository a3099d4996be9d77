// The two item services the sandbox plays: the open-platform gateway ("/router/rest",
// method taobao.item.get, checked and signed as the platform does) and the item-info proxy
// ("/item_get", form keys _id and m).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/credentials.h"
#include "catalog.h"

namespace tessaloom::sandbox {

struct ServiceContext {
    const Catalog& catalog;
    const std::vector<Credential>& credentials;
    const std::vector<std::string>& failingKeys;
    int timestampToleranceSeconds;  // below 0: not checked
    std::uint64_t serial;           // request number, for the answer's trailing comment
};

using ParamList = std::vector<std::pair<std::string, std::string>>;

// The gateway's answer to one call whose query (and form body) was decoded into `params`.
std::string AnswerGateway(const ParamList& params, const ServiceContext& context);

// The proxy's answer: the digest must be Md5Hex(_id + secret) of a proxy key's secret
// (a key ending in "99").
std::string AnswerProxy(const ParamList& params, const ServiceContext& context);

// Whole seconds between the gateway timestamp text ("2026-03-01 09:05:03", exactly that
// form) and the sandbox's clock; false when the text is not of that form.
bool TimestampOffsetSeconds(const std::string& timestamp, long long& offset);

// The platform's signature: upper-case MD5 of secret, then name and value of every pair
// except "sign" sorted by name (bytes, unsigned), then secret; empty values are skipped.
std::string PlatformSignature(const ParamList& params, const std::string& secret);

}  // namespace tessaloom::sandbox
