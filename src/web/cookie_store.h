// The process-wide cookie store of WebClient, in our own code under one lock: libcurl cannot
// share cookies between handles that run at the same time.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class CookieStore {
public:
    static CookieStore& Shared();

    // A host keeps at most kCookiesPerHost cookies of at most kCookieBytes (name and value), as
    // browsers do: a larger cookie is not stored, and a new one past the count pushes out the
    // host's oldest. Nothing a server sets can make the Cookie line grow without bound.
    static constexpr std::size_t kCookiesPerHost = 50;
    static constexpr std::size_t kCookieBytes = 4096;

    // Stores every cookie the header block sets for the host (lower case, port ignored):
    // name=value, replacing a stored cookie of the same name; an empty value removes it.
    void StoreFromHeaders(std::string_view host, std::string_view headerBlock);
    // The host's cookies as "a=1; b=2", leaving out names that `given` already sets.
    std::string CookieText(std::string_view host, std::string_view given = {}) const;
    void Clear();

private:
    void Store(const std::string& host, std::string name, std::string value);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> cookies_;
};

}  // namespace tessaloom
