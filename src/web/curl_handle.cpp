#include "web/curl_handle.h"

#include <algorithm>
#include <cstring>

namespace tessaloom {

namespace {

// Most pictures and item answers are smaller.
constexpr std::size_t kAnnouncedRoomBytes = std::size_t{256} << 10;

}  // namespace

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* capture = static_cast<ResponseCapture*>(user);
    const std::size_t cap = capture->maxBody > 0 ? capture->maxBody : kDefaultBodyCap;
    const std::size_t bytes = size * count;
    if (bytes > cap - std::min(cap, capture->body.size())) {
        capture->tooLarge = true;
        return 0;  // libcurl aborts the transfer with a write error
    }
    // The body grows by doubling, but never past its cap, and from a quarter of the cap it
    // goes to the cap at once: an answer near its cap holds at most the cap and a quarter of
    // it while it grows, not three halves of it.
    std::string& body = capture->body;
    if (body.size() + bytes > body.capacity()) {
        std::size_t grown = std::max(body.capacity() * 2, body.size() + bytes);
        if (grown >= cap / 2) grown = cap;
        // An answer that announces its length gets room for it at once, up to
        // kAnnouncedRoomBytes: one block of its size, not a copy at each doubling and up to
        // twice its size held. Past that (or compressed) it grows on by doubling, so that a
        // length announced and never sent holds little.
        curl_off_t announced = -1;
        if (body.empty() && capture->handle != nullptr &&
            curl_easy_getinfo(capture->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            grown = std::max(
                bytes, std::min({static_cast<std::size_t>(announced), kAnnouncedRoomBytes, cap}));
        }
        if (capture->room != nullptr && !capture->room->GrowTo(grown, capture->roomDeadline)) {
            capture->tooLarge = true;
            capture->overBudget = true;
            return 0;
        }
        body.reserve(grown);
    }
    body.append(data, bytes);
    return bytes;
}

// libcurl hands the header lines one by one; a status line opens the block of a new response
// (an interim 100 answer or a 401 before a log-on closes the previous one).
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* capture = static_cast<ResponseCapture*>(user);
    std::string_view line(data, size * count);
    capture->headerBytes += line.size();
    if (capture->headerBytes > kHeaderBlocksCap) {
        capture->tooLarge = true;
        return 0;
    }
    if (line.substr(0, 5) == "HTTP/" || capture->hops.empty()) {
        ResponseHop hop;
        char* address = nullptr;
        if (curl_easy_getinfo(capture->handle, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
            address != nullptr) {
            hop.address = address;
        }
        capture->hops.push_back(std::move(hop));
        capture->body.clear();
    }
    capture->hops.back().headerBlock.append(line);
    return size * count;
}

CurlEasy::CurlEasy() : handle_(curl_easy_init()), error_(new char[CURL_ERROR_SIZE]) {
    error_[0] = '\0';
    if (handle_) curl_easy_setopt(handle_.get(), CURLOPT_ERRORBUFFER, error_.get());
}

bool CurlHeaderList::Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) return false;
    list_.release();
    list_.reset(grown);
    return true;
}

WebResult TransferResult(const CurlEasy& easy, CURLcode code, ResponseCapture& capture) {
    WebResult result;
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
        result.status = static_cast<int>(status);
    }
    const ResponseHop* finalHop = capture.finalHop();
    const bool answered = finalHop != nullptr && (finalHop->headerBlock.ends_with("\n\r\n") ||
                                                  finalHop->headerBlock.ends_with("\n\n"));
    if (code != CURLE_OK) {
        result.errorText = easy.errorText();
        if (result.errorText.empty()) result.errorText = curl_easy_strerror(code);
    }
    switch (code) {
        case CURLE_OK:
            result.fault = WebFault::None;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            result.fault = WebFault::TimedOut;
            break;
        case CURLE_COULDNT_CONNECT:
            result.fault = WebFault::Refused;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            result.fault = WebFault::HostNotFound;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            result.fault = WebFault::BadAddress;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            result.fault = WebFault::Untrusted;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            result.fault = WebFault::TooLarge;
            break;
        case CURLE_WRITE_ERROR:
            result.fault = capture.tooLarge ? WebFault::TooLarge : WebFault::Other;
            break;
        case CURLE_PARTIAL_FILE:
            result.fault = WebFault::CutShort;
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            result.fault = answered ? WebFault::CutShort : WebFault::Reset;
            break;
        default:
            result.fault = WebFault::Other;
            break;
    }
    if (capture.tooLarge) result.fault = WebFault::TooLarge;
    if (result.fault == WebFault::TooLarge) {
        // The bound passed: the budget, the header blocks' cap, or the body's own cap (also
        // when the answer announced more and libcurl refused it unread).
        result.overBudget = capture.overBudget;
        if (capture.overBudget) {
            result.limit = capture.room->BudgetBytes();
        } else if (capture.headerBytes > kHeaderBlocksCap) {
            result.limit = kHeaderBlocksCap;
        } else {
            result.limit = capture.maxBody > 0 ? capture.maxBody : kDefaultBodyCap;
        }
    }
    // Part of an answer over its cap is no use to anyone.
    if (result.fault != WebFault::TooLarge) result.body = std::move(capture.body);
    capture.body.clear();
    return result;
}

}  // namespace tessaloom
