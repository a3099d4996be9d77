// The application key / secret pairs with which items are fetched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

struct Endpoints;

struct Credential {
    std::string key;
    std::string secret;
};

using CredentialList = std::vector<Credential>;

// Appends one credential per child element of the document's root ("appkey", "appsecret"
// attributes; a missing one gives empty text). Returns the number appended.
int LoadCredentialList(std::string_view documentBytes, CredentialList& list);

// Reads "<config base>/logo320.xml" (over HTTP, or from disk when the base is a folder or a
// file: address) and loads it. Returns the number of credentials loaded. When none is and
// `failure` is given, it receives the document's address and the cause (GBK).
int LoadPresetInformation(const Endpoints& endpoints, CredentialList& list,
                          std::string* failure = nullptr);

// The start-up message when no credential could be loaded: "预定信息 加载失败", then the
// address and the cause, then "，请重新启动--" (GBK).
std::string PresetFailureMessage(const std::string& failure);

}  // namespace tessaloom
