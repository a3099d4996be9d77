// Text rules shared by every request: the address read, the request target on the wire, the
// browser-like header lines, and the Set-Cookie reading of a response header block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr std::string_view kAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// The address as libcurl's URL parser (curl_url) reads it. Only "http://" and "https://"
// (exact case) are schemes; an address without a scheme is read as "http://" and an address
// with any other scheme (or a scheme in capitals) is no address at all. The port is the one
// written (80, or 443 for https, without one); the host is lower-cased; a user name and
// password before "@" are read past and never sent. The path keeps its case and query ("/"
// when the address has none, also before a "?"); a fragment is dropped. Blanks, control bytes
// and bytes of 0x80 and above are escaped (%XX) before the address is read.
struct AddressParts {
    std::string host;  // "shop.example", "127.0.0.1", "[::1]"
    int port = 80;
    std::string path;  // path and query, as written
    bool https = false;
    bool valid = false;  // false: no usable host or port; nothing may be requested
};
AddressParts SplitAddress(std::string_view url);

// The path as it may go on a request line: a blank becomes %20, control bytes, DEL and bytes
// of 0x80 and above become %XX, and so do the other bytes that a request target cannot hold
// ( " < > \ ^ ` { | } ). Bytes that are already valid go out unchanged.
std::string EncodeRequestTarget(std::string_view path);

// "http(s)://host:port/path" for libcurl, from the parts.
std::string RequestAddress(const AddressParts& parts);

// True when `headerText` holds the header name with its colon and one blank ("Accept: " for
// "Accept"), searched without regard to case anywhere in the text.
bool HasHeader(std::string_view headerText, std::string_view name);

// A header value with its line breaks and other control bytes (tab excepted) removed, so a
// value can never start a header line of its own.
std::string HeaderValue(std::string_view value);

// The header text split into lines for libcurl: each CR LF, CR or LF ends a line; empty lines
// are dropped.
std::vector<std::string> HeaderLines(std::string_view headerText);

// The cookie pairs a response header block sets, by the Set-Cookie rules: every line holding
// "Set-Cookie" (case-sensitive) whose value (between the first "=" and the first ";" after
// it) is non-empty gives the text between "Set-Cookie:" and that ";", trimmed of blanks. A
// line without such a ";" gives nothing. The pairs come in order, neither merged nor
// de-duplicated.
std::vector<std::string> ReceivedCookiePairs(std::string_view headerBlock);

// Appends the pairs to `out`, each preceded by "; " when `out` is not empty.
void AppendCookiePairs(std::string& out, const std::vector<std::string>& pairs);

}  // namespace tessaloom
