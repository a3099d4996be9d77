// Addresses as users paste them: out of a browser's address bar (with or without the scheme,
// "https://" as often as not), out of the phone app's share text, or a bare item number.
// Everything here works on GBK text and does no network work.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// The address the pasted text names:
// - blanks (ASCII, full-width), tabs and line breaks around it are dropped;
// - text that starts with a web address is that address up to the first blank, tab or line
//   break; other text (a share text: "【…】 https://…  复制这条信息…") gives the first web
//   address in it, up to the first blank or non-ASCII character;
// - a scheme written in capitals is written in lower case; an address that starts with a host
//   name and has no scheme is read as "http://";
// - anything else (no host to be seen) is returned trimmed, as typed.
std::string PastedAddress(std::string_view text);

// The length of the address's scheme with its "//" ("http://" 7, "https://" 8); 0 for none.
// Only the lower-case forms count (PastedAddress writes them so).
std::size_t SchemeLength(std::string_view address);
// "http://" or "https://" as the address starts; "http://" for an address without scheme.
std::string SchemeOf(std::string_view address);
// host[:port] of the address: after the scheme, up to the first "/", "?" or "#".
std::string HostOf(std::string_view address);

// The item number of an item-detail address: a query holding "id=" followed by digits on one of
// the item-detail paths ("/item.htm", "/detail.htm", "/awp/core/detail.htm",
// "/detail/detail.html"), on whatever host. Empty for any other address.
std::string ItemDetailId(std::string_view address);

// True for a bare item number: 6 to 20 ASCII digits.
bool IsItemNumber(std::string_view text);

}  // namespace tessaloom
