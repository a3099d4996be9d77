// The process-wide cookie store: libcurl's own cookie engine, one jar shared by the handles of
// every thread through libcurl's share interface (a CURLSH that shares CURL_LOCK_DATA_COOKIE,
// each kind of shared data under a lock of its own, taken and released in the callbacks
// libcurl calls). The engine keeps what answers set by its rules (Domain, Path, Expires and
// Max-Age, Secure; a name and value of at most 4,096 bytes together; at most 50 cookies taken
// from one answer) and sends each request the cookies that match it.
//
// The store holds the jar to browsers' bounds besides: a domain past kCookiesPerHost cookies
// loses its oldest down to kCookiesPerHostKept, and a jar past kCookiesInAll loses the oldest
// of any domain down to kCookiesInAllKept (the margins spare a count of the whole jar after
// every answer). Nothing a server sets can make the Cookie line or the memory grow without
// bound: 3,000 cookies of 4 KB are 12 MB.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tessaloom {

class CookieStore {
public:
    static CookieStore& Shared();

    static constexpr std::size_t kCookiesPerHost = 50;
    static constexpr std::size_t kCookiesPerHostKept = 40;
    static constexpr std::size_t kCookieBytes = 4096;  // name and value: libcurl's own bound
    static constexpr std::size_t kCookiesInAll = 3000;
    static constexpr std::size_t kCookiesInAllKept = 2700;

    CookieStore();
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // The handle takes part in the store: its requests send the store's cookies and what its
    // answers set is kept (the handle must also start its cookie engine, CURLOPT_COOKIEFILE).
    bool Attach(CURL* handle);
    // An answer from `host` came with this header block: when the cookies it set may have
    // taken the jar past a bound, the jar is counted and brought back within them.
    void Settle(std::string_view host, std::string_view headerBlock);
    void Clear();
    // Cookies held (not expired), of every domain.
    std::size_t Count();

private:
    // When a cookie came (as near as the store knows): the answer it came in, then its place
    // in libcurl's list.
    using Age = std::pair<std::uint64_t, std::uint64_t>;
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void Unlock(CURL*, curl_lock_data data, void* user);
    void Recount();

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;

    std::mutex mutex_;         // the rest
    CURL* counter_ = nullptr;  // a handle on the jar, to list and remove cookies
    // What the jar may hold at most since it was last counted: in all, and by domain.
    std::size_t most_ = 0;
    std::map<std::string, std::size_t, std::less<>> mostByDomain_;
    // The last answer that set cookies in a domain since the count.
    std::map<std::string, std::uint64_t, std::less<>> lastSetIn_;
    std::uint64_t answers_ = 0;
    // The ages of the cookies counted, by a hash of domain, path and name.
    std::unordered_map<std::uint64_t, Age> ages_;
};

}  // namespace tessaloom
