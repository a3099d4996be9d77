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
    auto jar = cookies_.find(host);
    if (jar == cookies_.end()) {
        if (value.empty()) return;
        jar = cookies_.emplace(host, Jar()).first;
    }
    auto same = std::find_if(jar->second.begin(), jar->second.end(),
                             [&](const Cookie& cookie) { return cookie.name == name; });
    if (value.empty()) {
        if (same != jar->second.end()) Remove(jar, same);
        return;
    }
    if (same != jar->second.end()) {
        same->value = std::move(value);
        return;
    }
    if (jar->second.size() >= kCookiesPerHost) Remove(jar, jar->second.begin());
    const std::uint64_t stored = ++nextStored_;
    ages_.emplace(stored, std::make_pair(host, name));
    jar->second.push_back(Cookie{std::move(name), std::move(value), stored});
    while (ages_.size() > kCookiesInAll) {
        const std::uint64_t oldestStored = ages_.begin()->first;
        auto oldestJar = cookies_.find(ages_.begin()->second.first);
        auto oldest = std::find_if(
            oldestJar->second.begin(), oldestJar->second.end(),
            [oldestStored](const Cookie& cookie) { return cookie.stored == oldestStored; });
        Remove(oldestJar, oldest);
    }
}

void CookieStore::Remove(std::map<std::string, Jar, std::less<>>::iterator jar, Jar::iterator at) {
    ages_.erase(at->stored);
    jar->second.erase(at);
    if (jar->second.empty()) cookies_.erase(jar);
}

std::size_t CookieStore::Count() const {
    std::lock_guard lock(mutex_);
    return ages_.size();
}

std::string CookieStore::CookieText(std::string_view host, std::string_view given) const {
    const std::vector<std::string> givenNames = CookieNames(given);
    std::string text;
    std::lock_guard lock(mutex_);
    auto jar = cookies_.find(AsciiLower(host));
    if (jar == cookies_.end()) return text;
    for (const Cookie& cookie : jar->second) {
        if (std::find(givenNames.begin(), givenNames.end(), cookie.name) != givenNames.end()) {
            continue;
        }
        if (!text.empty()) text += "; ";
        text += cookie.name;
        text += '=';
        text += cookie.value;
    }
    return text;
}

void CookieStore::Clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    ages_.clear();
}

}  // namespace tessaloom
