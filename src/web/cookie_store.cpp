#include "web/cookie_store.h"

#include <algorithm>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

bool IsCookieNameByte(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '=' && c != ';' && c != ',';
}

bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The names a Cookie header text sets ("a=1; b=2" gives a and b).
std::vector<std::string> CookieNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(';', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view pair = text.substr(begin, end - begin);
        std::size_t equals = pair.find('=');
        std::string name = TrimBlanks(pair.substr(0, equals));
        if (!name.empty()) names.push_back(std::move(name));
        begin = end + 1;
    }
    return names;
}

}  // namespace

CookieStore& CookieStore::Shared() {
    static CookieStore store;
    return store;
}

void CookieStore::StoreFromHeaders(std::string_view host, std::string_view headerBlock) {
    const std::string key = AsciiLower(host);
    std::size_t begin = 0;
    while (begin < headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', begin);
        if (end == std::string_view::npos) end = headerBlock.size();
        std::string_view line = headerBlock.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view kName = "set-cookie:";
        if (line.size() < kName.size() || AsciiLower(line.substr(0, kName.size())) != kName) {
            continue;
        }
        std::string_view data = line.substr(kName.size());
        std::size_t equals = data.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name = TrimBlanks(data.substr(0, equals));
        std::string_view rest = data.substr(equals + 1);
        std::string value = TrimBlanks(rest.substr(0, rest.find(';')));
        if (name.empty() || HasControlByte(value) ||
            !std::all_of(name.begin(), name.end(),
                         [](char c) { return IsCookieNameByte(static_cast<unsigned char>(c)); })) {
            continue;
        }
        Store(key, std::move(name), std::move(value));
    }
}

void CookieStore::Store(const std::string& host, std::string name, std::string value) {
    if (!value.empty() && name.size() + value.size() > kCookieBytes) return;
    std::lock_guard lock(mutex_);
    auto& jar = cookies_[host];
    auto same = std::find_if(jar.begin(), jar.end(),
                             [&](const auto& cookie) { return cookie.first == name; });
    if (value.empty()) {
        if (same != jar.end()) jar.erase(same);
    } else if (same != jar.end()) {
        same->second = std::move(value);
    } else {
        if (jar.size() >= kCookiesPerHost) jar.erase(jar.begin());
        jar.emplace_back(std::move(name), std::move(value));
    }
}

std::string CookieStore::CookieText(std::string_view host, std::string_view given) const {
    const std::vector<std::string> givenNames = CookieNames(given);
    std::string text;
    std::lock_guard lock(mutex_);
    auto jar = cookies_.find(AsciiLower(host));
    if (jar == cookies_.end()) return text;
    for (const auto& [name, value] : jar->second) {
        if (std::find(givenNames.begin(), givenNames.end(), name) != givenNames.end()) continue;
        if (!text.empty()) text += "; ";
        text += name;
        text += '=';
        text += value;
    }
    return text;
}

void CookieStore::Clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace tessaloom
