// One HTTP exchange with fixed browser-like headers, made as every request is (request.h).
// Nothing throws: Fetch gives the body, empty on a failure (the part that came of an answer
// cut short), and Exchange tells how the exchange ended. Cookies live in the process-wide
// store (cookie_store.h). The programs' web set-up (InitWebGlobal, the trusted certificates)
// comes with this header.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "web/answer_budget.h"
#include "web/web_global.h"
#include "web/web_result.h"

namespace tessaloom {

struct Request;

struct WebRequest {
    std::string url;                   // "http://host[:port]/path?query"
    std::string method;                // empty: GET; only GET and POST are carried out
    std::string postData;              // body of a POST, byte for byte
    std::string cookies;               // sent as one "Cookie: " line
    std::string proxy;                 // "host:port" of an HTTP proxy
    int timeoutSeconds = 0;            // the whole exchange; 0: the default (90 s unless set)
    std::function<void()> pumpEvents;  // called often while waiting, when set
    std::string extraHeaders;          // caller's header lines, each ending in CR LF
    std::string userName;
    std::string password;
    bool storeCookies = false;  // put the cookies the response sets into the shared store
    std::string* responseHeaders = nullptr;  // written only on success, when given
    std::string* receivedCookies = nullptr;  // "a=1; b=2", written only on success, when given
    // The longest body taken; a longer answer is aborted as it arrives (WebFault::TooLarge).
    // 0: kDefaultBodyCap.
    std::size_t maxBodyBytes = 0;
    // When given, the body takes its room from it as it grows, waiting for room until the
    // time-out; an answer that gets none is refused (WebFault::TooLarge, overBudget).
    AnswerRoom* room = nullptr;
    // The address the exchange ended at when it followed a redirect (empty when it did not);
    // written only on success, when given.
    std::string* finalAddress = nullptr;
};

class WebClient {
public:
    // Returns the body bytes; empty on any other failure. Runs on the calling thread
    // (pumpEvents is called about every 25 ms while waiting), which keeps the connection alive
    // for its next exchange with the same host, as browsers do. The body of an error answer
    // (404, 500) is returned like any page; an answer that breaks off in its body gives the
    // bytes read up to then. A time-out, a method other than GET or POST, or a request that
    // cannot be set up gives empty bytes with the outputs untouched; an exchange that got no
    // answer at all (refused, reset, unknown host) writes the requested outputs empty.
    // Redirects are followed by request.h's rules.
    // Cookies: with `cookies` empty, or with storeCookies, the shared store takes part: the
    // stored cookies that match the address go out in the Cookie line (the caller's joined
    // after them), and the cookies every answer on the way sets are stored. A caller that
    // names its own cookies without storeCookies keeps the store out: its cookies go out in a
    // line of their own, and the exchange keeps what its answers set only for its next hops.
    static std::string Fetch(const WebRequest& request);
    // The same exchange with its whole outcome: body, HTTP status, and how it failed. The
    // body of an answer that broke off after its header block is kept (fault CutShort); the
    // outputs are written as Fetch writes them.
    static WebResult Exchange(const WebRequest& request);
    // Replaces the 90-second default (the --timeout option); 0 restores it.
    static void SetDefaultTimeoutSeconds(int seconds);
    static int DefaultTimeoutSeconds();
    // Empties the shared cookie store (tests).
    static void ClearCookieStore();
};

// The request WebClient makes of `request` (its method being GET or POST): the header lines,
// the cookie jar, the log-on, the proxy and the time-out. The download pool makes its GETs
// from it too.
Request DescribeWebRequest(const WebRequest& request);

}  // namespace tessaloom
