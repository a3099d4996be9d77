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
// file: address) and loads it. Returns the number of credentials loaded.
int LoadPresetInformation(const Endpoints& endpoints, CredentialList& list);

}  // namespace tessaloom
