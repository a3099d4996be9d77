// One request, made one way for every caller: the item calls and listing pages (WebClient),
// the pictures of the download pool and the scripted request. A Request describes it; an
// Exchange sets one libcurl handle up for it, the same set-up for all, and follows its
// redirects hop by hop, by one set of rules:
// - 301, 302 and 303 to a body-less GET where they turn a POST into one (303 turns every
//   method but HEAD into a GET, as browsers do); 307 and 308 repeat the request as it was;
// - at most kMaxRedirects hops, and only to http and https addresses;
// - the cookies an answer sets go out on the next hop where they belong (libcurl's cookie
//   engine keeps them: the shared store, or a jar of the exchange's own);
// - a hop to another host (scheme, name or port) carries no Referer, Cookie or Authorization
//   line of the caller's and no log-on: a Referer would name the address first asked, which may
//   carry a signature. It gets only the cookies that are its own.
// libcurl could follow the redirects itself, but it sends a Referer the caller set to every
// hop whatever its host; following hop by hop keeps each hop's lines for its own host and lets
// the store keep to its bounds between hops.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "web/answer_budget.h"
#include "web/curl_handle.h"
#include "web/request_text.h"
#include "web/web_result.h"

namespace tessaloom {

// Where a request's cookies live.
enum class CookieJar {
    Shared,  // the process-wide store (CookieStore): its cookies go out, what answers set stays
    Own,     // the exchange's own: a cookie set on one hop goes out on the next, then is gone
};

struct Request {
    std::string url;         // as the caller wrote it
    std::string method;      // on the request line as written; empty: GET
    bool sendsBody = false;  // `body` goes out (possibly empty), as a POST's does
    bool headOnly = false;   // no body is read (HEAD)
    std::string body;
    // The header lines for the host asked, in the order they go out. Cookie lines join the
    // jar's own Cookie line wherever the jar may hold cookies for the hop: one Cookie line.
    std::vector<std::string> headerLines;
    CookieJar jar = CookieJar::Shared;
    std::string proxy;  // as libcurl takes it; empty: none (the environment's never)
    std::string proxyUser;
    std::string proxyPassword;
    std::string userName;  // a log-on for the host asked, when it asks for one; empty: none
    std::string password;
    bool http2 = false;  // HTTP/2 where a TLS server offers it (ALPN); else HTTP/1.1
    // The whole exchange, every hop together.
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    // Each connection; 0: the whole time-out, but never more than 30 seconds.
    std::chrono::milliseconds connectTimeout{0};
    long lowSpeedSeconds = 0;  // a transfer that moves no byte for this long ends; 0: never
    // The longest body taken (0: kDefaultBodyCap), and the room it takes as it grows.
    std::size_t maxBodyBytes = 0;
    AnswerRoom* room = nullptr;
};

// How many redirects one exchange follows.
inline constexpr int kMaxRedirects = 10;

class Exchange {
public:
    explicit Exchange(Request request);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sets the handle up for the first hop: None, or why no request can be made (BadAddress,
    // NotSent).
    WebFault Start();
    CURL* handle() const { return easy_.get(); }
    // What the transfer gathers; the write callback may be replaced (the pool counts bytes)
    // as long as it hands them to WriteBody with this capture.
    ResponseCapture& capture() { return capture_; }
    // The hop's transfer ended with `code`; the handle is in no multi handle. True when a
    // redirect is followed: the handle is set up for the next hop and is to run again. False
    // when the exchange is over; result() says how.
    bool HopEnded(CURLcode code);
    // The time ran out before the exchange ended.
    void TimedOut();
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    WebResult& result() { return result_; }
    // The header block of the final answer; empty when none came.
    const std::string& finalHeaders() const;
    // The address the exchange ended at when it followed a redirect; empty when it did not.
    std::string redirectedTo() const { return redirects_ > 0 ? url_ : std::string(); }
    // The address of the hop under way (of the last one, once the exchange is over).
    const AddressParts& parts() const { return parts_; }

private:
    bool ConfigureHop();
    bool FirstHost() const;

    Request request_;
    CurlEasy easy_;
    ResponseCapture capture_;
    CurlHeaderList lines_;
    std::string address_;  // the hop's address as libcurl takes it
    std::string cookies_;  // the caller's cookies joined to the jar's line
    std::string url_;      // the hop's address as given (the caller's, or a Location)
    AddressParts first_;
    AddressParts parts_;
    std::string method_;
    bool sendsBody_ = false;
    int redirects_ = 0;
    std::size_t hopStart_ = 0;  // the first of the hop's header blocks in the capture
    std::chrono::steady_clock::time_point deadline_;
    WebResult result_;
};

// Runs the exchange, hop by hop, on the calling thread, calling `pumpEvents` (when given)
// about every 25 ms while it waits, until it ends or its time is up. The thread keeps the
// connections for its next exchanges with the same hosts. False when it could not run at all.
bool RunExchange(Exchange& exchange, const std::function<void()>& pumpEvents);

}  // namespace tessaloom
