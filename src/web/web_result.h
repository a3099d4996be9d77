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

    // An answer came whole (any status).
    bool Answered() const { return fault == WebFault::None; }
    // An answer came whole with a 2xx status.
    bool Ok() const { return Answered() && status >= 200 && status < 300; }
};

// Faults worth another try: a time-out, a refused or reset connection, a body cut short, a
// 5xx answer and 429 (too many requests). Other 4xx answers, a body over its cap and an
// address that cannot be used would fail the same way again.
bool IsTransient(const WebResult& result);

// The cause of a failed exchange as the user reads it (GBK): "连接超时", "连接被拒绝",
// "HTTP 503", "答复过大", ...; empty for an Ok() result.
std::string WebFailureCause(const WebResult& result);

// Caps on answer bodies, checked while the body arrives.
inline constexpr std::size_t kItemAnswerCap = std::size_t{32} << 20;
inline constexpr std::size_t kPictureCap = std::size_t{20} << 20;
inline constexpr std::size_t kListingPageCap = std::size_t{16} << 20;
inline constexpr std::size_t kPresetDocumentCap = std::size_t{1} << 20;
// Any other answer (and a request that names no cap of its own).
inline constexpr std::size_t kDefaultBodyCap = kItemAnswerCap;
// All response header blocks of one exchange together (redirects included).
inline constexpr std::size_t kHeaderBlocksCap = std::size_t{1} << 20;

}  // namespace tessaloom
