// The full record of one marketplace item from the item-info service: the open platform's
// "taobao.item.get" or the item-info proxy, chosen by the credential.
#pragma once

#include <string>
#include <string_view>

#include "app/credentials.h"
#include "web/answer_budget.h"
#include "web/web_result.h"

namespace tessaloom {

// The "fields" value of the item call: 411 characters, duplicates and the trailing blank
// included, sent without any change.
extern const std::string kItemFieldList;

// True when the key's last two characters (the whole key when shorter) are "99".
bool UsesItemProxy(std::string_view appKey);

// The proxy's form body: "_id=" + item number + "&m=" + Md5Hex(item number + secret), the
// item number percent-encoded like a gateway value (a plain number goes out unchanged).
std::string ItemProxyBody(std::string_view itemNumber, const Credential& credential);

// One request: the response body as received, or empty bytes when the request failed.
// Callable from any thread; keeps no state.
std::string FetchItemInfo(std::string_view itemNumber, const Credential& credential);
// The same request with its whole outcome (status, how it failed); the answer is capped at
// kItemAnswerCap, and takes its room from `room` when given.
WebResult ItemInfoExchange(std::string_view itemNumber, const Credential& credential,
                           AnswerRoom* room = nullptr);

}  // namespace tessaloom
