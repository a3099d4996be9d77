// The process-wide cookie store of WebClient, in our own code under one lock: libcurl cannot
// share cookies between handles that run at the same time.
#pragma once

#include <cstdint>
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
    // host's oldest. Nothing a server sets can make the Cookie line grow without bound. The
    // store keeps at most kCookiesInAll cookies, as browsers keep: a new one past that pushes
    // out the oldest of any host, so a run over thousands of picture hosts holds a few
    // megabytes of cookies at most.
    static constexpr std::size_t kCookiesPerHost = 50;
    static constexpr std::size_t kCookieBytes = 4096;
    static constexpr std::size_t kCookiesInAll = 3000;

    // Stores every cookie the header block sets for the host (lower case, port ignored):
    // name=value, replacing a stored cookie of the same name; an empty value removes it.
    void StoreFromHeaders(std::string_view host, std::string_view headerBlock);
    // The host's cookies as "a=1; b=2", leaving out names that `given` already sets.
    std::string CookieText(std::string_view host, std::string_view given = {}) const;
    void Clear();
    // Cookies held, of every host.
    std::size_t Count() const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::uint64_t stored = 0;  // when it was first stored: a number that only grows
    };
    using Jar = std::vector<Cookie>;
    void Store(const std::string& host, std::string name, std::string value);
    // Removes the cookie at `at` from the host's jar, and the jar when it is left empty.
    void Remove(std::map<std::string, Jar, std::less<>>::iterator jar, Jar::iterator at);

    mutable std::mutex mutex_;
    std::map<std::string, Jar, std::less<>> cookies_;
    // Every cookie held, oldest first: when it was stored → its host and name.
    std::map<std::uint64_t, std::pair<std::string, std::string>> ages_;
    std::uint64_t nextStored_ = 0;
};

}  // namespace tessaloom
