// What one HTTP exchange came to: the body, the HTTP status of the final answer, and when the
// exchange failed, how (timed out, refused, reset, cut short, too large, ...) with libcurl's
// own error text. Callers decide on retries and on what to tell the user from it.
#pragma once

#include <cstddef>
#include <string>

namespace tessaloom {

enum class WebFault {
    None,          // an answer came whole, whatever its HTTP status
    TimedOut,      // no whole answer within the time-out
    Refused,       // the connection could not be made
    Reset,         // the connection broke, or closed without any answer
    CutShort,      // the answer began but its body ended early
    TooLarge,      // the answer passed the caller's size cap and was aborted
    HostNotFound,  // the host name could not be resolved
    BadAddress,    // no usable address (scheme, host or port)
    Untrusted,     // the server's certificate could not be verified
    NotSent,       // a method other than GET or POST, or a request that could not be set up
    Other,         // any other transfer failure (errorText says which)
};

struct WebResult {
    std::string body;  // the final answer's body; what arrived before a cut
    int status = 0;    // HTTP status of the final answer; 0 when no status line came
    WebFault fault = WebFault::None;
    std::string errorText;  // libcurl's error text (ASCII); empty when it gave none
    // TooLarge: the bound the answer passed, its own cap or the budget of the answers held
    // at once (overBudget), whose room may come back.
    std::size_t limit = 0;
    bool overBudget = false;

    // An answer came whole (any status).
    bool Answered() const { return fault == WebFault::None; }
    // An answer came whole with a 2xx status.
    bool Ok() const { return Answered() && status >= 200 && status < 300; }
};

// Faults worth another try: a time-out, a refused or reset connection, a body cut short, a
// 5xx answer, 429 (too many requests) and a body that found no room among the answers held at
// once. Other 4xx answers, a body over its cap and an address that cannot be used would fail
// the same way again.
bool IsTransient(const WebResult& result);

// The cause of a failed exchange as the user reads it (GBK): "连接超时", "连接被拒绝",
// "HTTP 503", "答复过大（超过 8 MB）", ...; empty for an Ok() result.
std::string WebFailureCause(const WebResult& result);

// Caps on answer bodies, checked while the body arrives.
// Real item answers are tens to hundreds of kilobytes: a description is at most 25,000
// characters and an item has at most a few hundred SKUs, about 1 MB even escaped and in UTF-8.
inline constexpr std::size_t kItemAnswerCap = std::size_t{8} << 20;
inline constexpr std::size_t kPictureCap = std::size_t{20} << 20;
inline constexpr std::size_t kListingPageCap = std::size_t{16} << 20;
inline constexpr std::size_t kPresetDocumentCap = std::size_t{1} << 20;
// Any other answer (and a request that names no cap of its own).
inline constexpr std::size_t kDefaultBodyCap = std::size_t{32} << 20;
// The item answers of a run held at once (while they arrive and while their items are made):
// three at their cap; a worker whose answer finds no room waits for it.
inline constexpr std::size_t kRunAnswerBudget = 3 * kItemAnswerCap;
// All response header blocks of one exchange together (redirects included).
inline constexpr std::size_t kHeaderBlocksCap = std::size_t{1} << 20;

}  // namespace tessaloom
