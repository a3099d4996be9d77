// libcurl handles owned the way the library's authors use them: one easy handle per request,
// held by a move-only owner with its own error buffer, and the response gathered per hop.
// How a handle is set up for a request is request.h's.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/answer_budget.h"
#include "web/web_result.h"

namespace tessaloom {

class CurlEasy {
public:
    CurlEasy();  // an empty owner when libcurl cannot create the handle
    CurlEasy(CurlEasy&&) noexcept = default;
    CurlEasy& operator=(CurlEasy&&) noexcept = default;
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    CURL* get() const { return handle_.get(); }
    const char* errorText() const { return error_ ? error_.get() : ""; }

private:
    struct Cleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Cleanup> handle_;
    std::unique_ptr<char[]> error_;  // CURL_ERROR_SIZE bytes, stable across moves
};

// The request header lines handed to libcurl; freed with the owner.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    CurlHeaderList(CurlHeaderList&&) noexcept = default;
    CurlHeaderList& operator=(CurlHeaderList&&) noexcept = default;

    bool Append(const std::string& line);
    curl_slist* get() const { return list_.get(); }

private:
    struct Cleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Cleanup> list_;
};

// One response of the exchange: the address it answered and its raw header block.
struct ResponseHop {
    std::string address;
    std::string headerBlock;  // status line and header lines, CR LF separated, as sent
};

// What the transfer callbacks gather: the body of the final response and the header block of
// every response on the way (redirects included).
// The body is held to `maxBody` bytes and the header blocks together to kHeaderBlocksCap:
// past either the transfer is aborted (a write error for libcurl) and `tooLarge` is set.
struct ResponseCapture {
    CURL* handle = nullptr;
    std::string body;
    std::vector<ResponseHop> hops;
    std::size_t maxBody = 0;  // 0: kDefaultBodyCap
    std::size_t headerBytes = 0;
    bool tooLarge = false;
    // The body's room, taken as it grows (up to roomDeadline while others hold it); when
    // none comes the capture is too large for the budget.
    AnswerRoom* room = nullptr;
    std::chrono::steady_clock::time_point roomDeadline;
    bool overBudget = false;
    const ResponseHop* finalHop() const { return hops.empty() ? nullptr : &hops.back(); }
};

// The transfer callbacks (`user` is the ResponseCapture). WriteBody appends within the cap,
// else marks the capture too large and aborts the transfer. CollectHeader gathers the header
// lines, a status line opening the block of a new response.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user);

// What a finished transfer came to: the fault from libcurl's result and the capture (a body
// that broke off after a complete header block is cut short, not reset), the final status,
// and libcurl's error text. The body is moved out of the capture.
WebResult TransferResult(const CurlEasy& easy, CURLcode code, ResponseCapture& capture);

}  // namespace tessaloom
