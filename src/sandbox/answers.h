// The documents the sandbox answers with: the item answer of "taobao.item.get", the
// platform's error answer and the preset-information document.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/credentials.h"
#include "catalog.h"

namespace tessaloom::sandbox {

// The names of the "fields" parameter, trimmed; empty names dropped.
std::set<std::string> ParseFieldList(std::string_view fields);

// "item_get_response/item/..." with the requested fields (all of them when `fields` is null),
// in UTF-8 with a declaration or GBK without one as the item says; `serial` marks the
// trailing comment, as the platform's front end does.
std::string ItemAnswer(const CatalogItem& item, const std::set<std::string>* fields,
                       std::uint64_t serial);

// <error_response><code/><msg/>[<sub_code/><sub_msg/>]</error_response>, UTF-8 with a
// declaration. `subMessage` is GBK.
std::string ErrorAnswer(int code, std::string_view message, std::string_view subCode = {},
                        std::string_view subMessage = {});

// The preset-information document: one child of the root per credential, with the
// attributes "appkey" and "appsecret".
std::string PresetDocument(const std::vector<Credential>& credentials);

}  // namespace tessaloom::sandbox
