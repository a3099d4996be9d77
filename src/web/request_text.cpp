#include "web/request_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

bool IsHostByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Bytes a request target holds as they are (RFC 3986 unreserved, sub-delims, ":" "@" "/"
// "?", the "%" of an escape, and "#", which libcurl keeps off the wire as the fragment).
bool IsTargetByte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?%#").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Appends the byte as a request target holds it: as it is, or escaped as %XX.
void AppendTargetByte(std::string& out, unsigned char c, bool keep = false) {
    // A byte outside the target set is written as two hex digits, high half first: a blank (0x20)
    // gives "%20", as 0x20 >> 4 is 2 and 0x20 & 0x0F is 0.
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (keep || IsTargetByte(c)) {
        out += static_cast<char>(c);
    } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
}

// A host libcurl can be asked for: a name or IPv4 address in lower case, or an IPv6 address
// in brackets.
bool IsUsableHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // "[]" is refused by the size test, so a bracketed host needs at least one character
        // inside.
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
               });
    }
    // Capital letters fail IsHostByte, so SplitAddress lowers the host before it tests it here.
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return IsHostByte(static_cast<unsigned char>(c)); });
}

// A part of a parsed address; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart what, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, what, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string part(text);
    curl_free(text);
    return part;
}

// "scheme://" at the start of the address: its length, or 0 when it names no scheme.
std::size_t SchemeLength(std::string_view url) {
    std::size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) != 0 ||
                              url[i] == '+' || url[i] == '-' || url[i] == '.')) {
        ++i;
    }
    return i > 0 && url.substr(i, 3) == "://" ? i + 3 : 0;
}

}  // namespace

AddressParts SplitAddress(std::string_view url) {
    AddressParts parts;
    std::string text;
    if (url.substr(0, kScheme.size()) == kScheme) {
        text = url;
    } else if (url.substr(0, kSecureScheme.size()) == kSecureScheme) {
        text = url;
        parts.https = true;
    } else if (SchemeLength(url) > 0) {
        return parts;  // another scheme, or one in capitals
    } else {
        text = std::string(kScheme) + std::string(url);
    }
    // The parser takes no blanks or control bytes: they are escaped as they would be on the
    // wire. Brackets stay for an IPv6 host.
    std::string escaped;
    escaped.reserve(text.size());
    // '%' is a target byte, so escapes the caller already wrote stay as they are and are not
    // escaped twice, here or later in EncodeRequestTarget.
    for (unsigned char c : text) AppendTargetByte(escaped, c, c == '[' || c == ']');
    struct Cleanup {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    std::unique_ptr<CURLU, Cleanup> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, escaped.c_str(),
                                CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return parts;
    }
    parts.host = AsciiLower(UrlPart(parsed.get(), CURLUPART_HOST));
    // With CURLU_DEFAULT_PORT an address with no port gets its scheme's default (80 or 443). More
    // than five digits cannot make a valid port, so it becomes 0 and leaves the parts invalid.
    const std::string port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.port = port.empty() || port.size() > 5 ? 0 : std::stoi(port);
    parts.path = UrlPart(parsed.get(), CURLUPART_PATH);
    if (parts.path.empty()) parts.path = "/";
    char* query = nullptr;
    // The query is kept on the path after a '?', so the request target carries both.
    if (curl_url_get(parsed.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query != nullptr) {
        parts.path += '?';
        parts.path += query;
        curl_free(query);
    }
    // Invalid parts still hold whatever host, port and path were read.
    parts.valid = parts.port > 0 && parts.port <= 65535 && IsUsableHost(parts.host);
    return parts;
}

std::string EncodeRequestTarget(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) AppendTargetByte(out, c);
    return out;
}

std::string RequestAddress(const AddressParts& parts) {
    return std::string(parts.https ? kSecureScheme : kScheme) + parts.host + ":" +
           std::to_string(parts.port) + EncodeRequestTarget(parts.path);
}

bool HasHeader(std::string_view headerText, std::string_view name) {
    std::string pattern(name);
    // The blank after the colon is part of the pattern, so a line written "Name:value" is not
    // found.
    pattern += ": ";
    return FindText(headerText, pattern, 0, true) != kNoMatch;
}

std::string HeaderValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        // CR, LF and the other control bytes are dropped, so a value cannot start a new header
        // line. Bytes from 0x80 up pass unchanged.
        if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
        else if (c == '\t')
            out += '\t';
    }
    return out;
}

std::vector<std::string> HeaderLines(std::string_view headerText) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Running i up to the size takes a last line with no line end. The empty stretch between the
    // CR and LF of a CRLF is skipped by the i > begin test.
    for (std::size_t i = 0; i <= headerText.size(); ++i) {
        if (i == headerText.size() || headerText[i] == '\r' || headerText[i] == '\n') {
            if (i > begin) lines.emplace_back(headerText.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    return lines;
}

std::vector<std::string> ReceivedCookiePairs(std::string_view headerBlock) {
    std::vector<std::string> pairs;
    if (!ContainsText(headerBlock, "Set-Cookie:")) return pairs;
    std::size_t begin = 0;
    while (begin < headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', begin);
        if (end == std::string_view::npos) end = headerBlock.size();
        std::string_view line = headerBlock.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!ContainsText(line, "Set-Cookie")) continue;
        std::size_t equals = FindText(line, "=");
        if (equals == kNoMatch) continue;
        // A line with no ';' after its first '=', or whose value is empty ("a=;"), is skipped. So
        // "Set-Cookie: a=b" gives no pair.
        std::size_t semicolon = FindText(line, ";", equals + 1);
        if (semicolon == kNoMatch || semicolon == equals + 1) continue;
        std::size_t tag = FindText(line, "Set-Cookie:");
        if (tag == kNoMatch) continue;
        // 11 is the length of "Set-Cookie:". For "Set-Cookie: sid=ab12; Path=/" the pair runs to
        // the first ';' and trims to "sid=ab12".
        std::size_t from = tag + 11;
        std::size_t to = FindText(line, ";", from);
        if (to == kNoMatch) continue;
        std::string pair = TrimBlanks(line.substr(from, to - from));
        if (!pair.empty()) pairs.push_back(std::move(pair));
    }
    return pairs;
}

void AppendCookiePairs(std::string& out, const std::vector<std::string>& pairs) {
    for (const std::string& pair : pairs) {
        // The separator comes before the first pair too when out already holds cookies, so the
        // caller's pairs and the new ones come out as "x=1; sid=ab12".
        if (!out.empty()) out += "; ";
        out += pair;
    }
}

}  // namespace tessaloom
