#include "web/request_text.h"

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

// Reads the port text: digits only, 1 to 65535; 0 when unreadable.
int ReadPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

}  // namespace

AddressParts SplitAddress(std::string_view url) {
    AddressParts parts;
    std::size_t start = 0;
    if (url.substr(0, kScheme.size()) == kScheme) {
        start = kScheme.size();
    } else if (url.substr(0, kSecureScheme.size()) == kSecureScheme) {
        start = kSecureScheme.size();
        parts.https = true;
        parts.port = 443;
    }
    std::size_t slash = FindText(url, "/", start);
    std::string_view hostPart =
        url.substr(start, slash == kNoMatch ? std::string_view::npos : slash - start);
    std::size_t colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        parts.port = ReadPort(hostPart.substr(colon + 1));
        hostPart = hostPart.substr(0, colon);
    }
    parts.host = AsciiLower(hostPart);
    parts.path = slash == kNoMatch ? std::string("/") : std::string(url.substr(slash));
    parts.valid = parts.port > 0 && !parts.host.empty();
    for (unsigned char c : parts.host) {
        if (!IsHostByte(c)) parts.valid = false;
    }
    return parts;
}

std::string EncodeRequestTarget(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (IsTargetByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string RequestAddress(const AddressParts& parts) {
    return std::string(parts.https ? kSecureScheme : kScheme) + parts.host + ":" +
           std::to_string(parts.port) + EncodeRequestTarget(parts.path);
}

bool HasHeader(std::string_view headerText, std::string_view name) {
    std::string pattern(name);
    pattern += ": ";
    return FindText(headerText, pattern, 0, true) != kNoMatch;
}

std::string HeaderValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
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
        std::size_t semicolon = FindText(line, ";", equals + 1);
        if (semicolon == kNoMatch || semicolon == equals + 1) continue;
        std::size_t tag = FindText(line, "Set-Cookie:");
        if (tag == kNoMatch) continue;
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
        if (!out.empty()) out += "; ";
        out += pair;
    }
}

}  // namespace tessaloom
