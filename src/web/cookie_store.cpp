/*
 * Keeps libcurl's shared cookie jar within per-domain and whole-jar bounds. Settle runs after each
 * answer: it reads the Set-Cookie lines to learn which domains may have grown, then raises
 * upper-bound counts under mutex_. Only when a count passes a bound does it call Recount. Recount
 * lists the jar through counter_, orders cookies by Age, and removes the oldest by setting them
 * again as expired. It then resets the counts to what was kept. Lock and Unlock serve libcurl's
 * share interface with one mutex per kind of shared data, apart from mutex_.
 */
#include "web/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "support/gbk_text.h"
#include "web/request_text.h"
#include "web/web_global.h"

namespace tessaloom {
namespace {

// The fields of one of libcurl's cookie lines (the Netscape cookie file's): domain, whether
// subdomains match, path, secure, expiry, name, value.
constexpr std::size_t kExpiryField = 4;
constexpr std::size_t kNameField = 5;

// Splits on tabs and keeps empty fields: "a\t\tb" gives "a", "", "b", and a line with no tab gives
// one field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t begin = 0;;) {
        const std::size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab == std::string_view::npos ? tab : tab - begin));
        if (tab == std::string_view::npos) return fields;
        begin = tab + 1;
    }
}

// A whole cookie line that has not expired (expiry 0: a cookie for the session).
bool Live(const std::vector<std::string_view>& fields, long long now) {
    // Fewer than six fields count as not live, so Recount can index fields 0, 1, 2 and kNameField
    // on every entry it keeps.
    if (fields.size() <= kNameField) return false;
    // atoll gives 0 for a non-numeric field, so such a line counts as a session cookie.
    const long long expires = std::atoll(std::string(fields[kExpiryField]).c_str());
    return expires == 0 || expires >= now;
}

// The domain a cookie line names, as the answers' hosts are written.
std::string DomainOf(std::string_view field) {
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    // "#HttpOnly_.Example.com" becomes "example.com", so HttpOnly and subdomain-matching cookies
    // count with the host's own.
    if (field.substr(0, kHttpOnly.size()) == kHttpOnly) field.remove_prefix(kHttpOnly.size());
    if (!field.empty() && field.front() == '.') field.remove_prefix(1);
    std::string domain(field);
    for (char& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return domain;
}

// The domain each cookie a header block sets would belong to: the one its Domain attribute
// names, else the host's own (the engine may still refuse it).
std::vector<std::string> DomainsSet(std::string_view host, std::string_view headerBlock) {
    // "[::1]" becomes "::1", the way a cookie line would name it.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    std::vector<std::string> domains;
    for (const std::string& line : HeaderLines(headerBlock)) {
        // The header name is matched without regard to case, with the colon right after it.
        if (AsciiLower(line.substr(0, 11)) != "set-cookie:") continue;
        std::string domain(host);
        std::size_t semicolon = line.find(';');
        while (semicolon != std::string::npos) {
            const std::size_t next = line.find(';', semicolon + 1);
            // When no semicolon follows, the length is npos minus the start, which substr clamps
            // to the line's end.
            const std::string attribute = TrimBlanks(
                std::string_view(line).substr(semicolon + 1, next - std::min(next, semicolon + 1)));
            // An empty "Domain=" keeps the host, and the last Domain attribute wins.
            if (AsciiLower(attribute.substr(0, 7)) == "domain=" && attribute.size() > 7) {
                domain = DomainOf(attribute.substr(7));
            }
            semicolon = next;
        }
        domains.push_back(std::move(domain));
    }
    return domains;
}

}  // namespace

CookieStore& CookieStore::Shared() {
    static CookieStore store;
    return store;
}

CookieStore::CookieStore() {
    InitWebGlobal();
    share_ = curl_share_init();
    counter_ = curl_easy_init();
    // When either handle is missing, the store stays inert: Attach fails, and Settle, Clear and
    // Count do nothing with the jar.
    if (share_ == nullptr || counter_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStore::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStore::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // counter_ joins the share, so its cookie list and removals act on the jar every attached
    // handle uses.
    curl_easy_setopt(counter_, CURLOPT_SHARE, share_);
}

CookieStore::~CookieStore() {
    if (counter_ != nullptr) curl_easy_cleanup(counter_);
    if (share_ != nullptr) curl_share_cleanup(share_);
}

void CookieStore::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // locks_ is indexed by curl_lock_data, and at() throws rather than touch a lock past
    // CURL_LOCK_DATA_LAST.
    static_cast<CookieStore*>(user)->locks_.at(static_cast<std::size_t>(data)).lock();
}

void CookieStore::Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CookieStore*>(user)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

bool CookieStore::Attach(CURL* handle) {
    return share_ != nullptr && curl_easy_setopt(handle, CURLOPT_SHARE, share_) == CURLE_OK;
}

void CookieStore::Settle(std::string_view host, std::string_view headerBlock) {
    if (counter_ == nullptr || FindText(headerBlock, "set-cookie:", 0, true) == kNoMatch) return;
    std::vector<std::string> domains = DomainsSet(host, headerBlock);
    if (domains.empty()) return;
    std::lock_guard lock(mutex_);
    // Each answer that sets cookies gets a larger number than any before, which makes it the first
    // key of Age.
    const std::uint64_t answer = ++answers_;
    most_ += domains.size();
    bool over = most_ > kCookiesInAll;
    // The counts are upper bounds: a cookie that replaces one of the same name still adds. Once
    // over is true, later domains are not counted, since Recount rebuilds every count.
    for (std::string& domain : domains) {
        over = over || ++mostByDomain_[domain] > kCookiesPerHost;
        lastSetIn_[std::move(domain)] = answer;
    }
    if (over) Recount();
}

void CookieStore::Recount() {
    curl_slist* list = nullptr;
    // On failure the counts stay past the bound, so the next Settle that sets cookies tries again.
    if (curl_easy_getinfo(counter_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    struct Entry {
        std::vector<std::string_view> fields;
        std::string domain;
        std::uint64_t key = 0;
        Age age;
        bool drop = false;
    };
    std::vector<Entry> entries;
    const auto now = static_cast<long long>(std::time(nullptr));
    std::uint64_t place = 0;
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        Entry entry;
        entry.fields = Fields(item->data);
        if (!Live(entry.fields, now)) continue;  // gone already
        entry.domain = DomainOf(entry.fields[0]);
        std::string key;
        for (std::size_t field : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kNameField}) {
            key.append(entry.fields[field]).push_back('\t');
        }
        entry.key = std::hash<std::string>()(key);
        // Counts only live entries, from 1.
        ++place;
        if (auto known = ages_.find(entry.key); known != ages_.end()) {
            entry.age = known->second;
        } else {
            // Cookies new since the last count: by the answer that last set cookies in their
            // domain, then in libcurl's order (which keeps a domain's cookies in the order they
            // came).
            auto set = lastSetIn_.find(entry.domain);
            // A cookie new from answer 7 at place 12 is {7, 12}. One whose domain has no answer
            // recorded takes answers_, the newest.
            entry.age = {set != lastSetIn_.end() ? set->second : answers_, place};
        }
        entries.push_back(std::move(entry));
    }
    auto older = [&entries](std::size_t a, std::size_t b) {
        return entries[a].age < entries[b].age;
    };
    // Each domain past its bound loses its oldest.
    std::map<std::string_view, std::vector<std::size_t>> byDomain;
    // The keys view each entry's domain string, and entries does not change size after this, so
    // they stay valid.
    for (std::size_t i = 0; i < entries.size(); ++i) byDomain[entries[i].domain].push_back(i);
    std::size_t kept = entries.size();
    for (auto& [domain, indices] : byDomain) {
        if (indices.size() <= kCookiesPerHost) continue;
        std::sort(indices.begin(), indices.end(), older);
        // Fifty-five cookies in one domain: sorted oldest first, the first 15 are dropped, leaving
        // 40.
        for (std::size_t i = 0; i < indices.size() - kCookiesPerHostKept; ++i) {
            entries[indices[i]].drop = true;
            --kept;
        }
    }
    // The whole jar past its bound loses the oldest of any domain.
    if (kept > kCookiesInAll) {
        std::vector<std::size_t> left;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].drop) left.push_back(i);
        }
        std::sort(left.begin(), left.end(), older);
        // A kept count of 3,100 drops the 400 oldest left, leaving 2,700.
        for (std::size_t i = 0; i < kept - kCookiesInAllKept; ++i) entries[left[i]].drop = true;
        kept = kCookiesInAllKept;
    }
    // A cookie goes as libcurl lets one go: set again, expired.
    ages_.clear();
    mostByDomain_.clear();
    for (Entry& entry : entries) {
        if (entry.drop) {
            std::string line;
            for (std::size_t i = 0; i < entry.fields.size(); ++i) {
                if (i > 0) line += '\t';
                // An expiry of 1 lies in the past, so setting the line again makes libcurl remove
                // the stored cookie it matches.
                line += i == kExpiryField ? std::string_view("1") : entry.fields[i];
            }
            curl_easy_setopt(counter_, CURLOPT_COOKIELIST, line.c_str());
            continue;
        }
        ages_.emplace(entry.key, entry.age);
        ++mostByDomain_[entry.domain];
    }
    most_ = kept;
    // Every cookie kept now has an age in ages_, so the answers recorded per domain are no longer
    // needed.
    lastSetIn_.clear();
    // The fields view this list's strings, so it is freed only after the last line is built from
    // them.
    curl_slist_free_all(list);
}

void CookieStore::Clear() {
    std::lock_guard lock(mutex_);
    if (counter_ != nullptr) curl_easy_setopt(counter_, CURLOPT_COOKIELIST, "ALL");
    most_ = 0;
    mostByDomain_.clear();
    lastSetIn_.clear();
    ages_.clear();
}

std::size_t CookieStore::Count() {
    std::lock_guard lock(mutex_);
    curl_slist* list = nullptr;
    if (counter_ == nullptr ||
        curl_easy_getinfo(counter_, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
        return 0;
    }
    const auto now = static_cast<long long>(std::time(nullptr));
    std::size_t count = 0;
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        // true adds 1 and false adds 0.
        count += Live(Fields(item->data), now);
    }
    curl_slist_free_all(list);
    return count;
}

}  // namespace tessaloom
