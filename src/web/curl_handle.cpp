#include "web/curl_handle.h"

#include <cstring>

namespace tessaloom {
namespace {

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* capture = static_cast<ResponseCapture*>(user);
    capture->body.append(data, size * count);
    return size * count;
}

// libcurl hands the header lines one by one; a status line opens the block of a new response
// (an interim 100 answer or a redirect closes the previous one).
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* capture = static_cast<ResponseCapture*>(user);
    std::string_view line(data, size * count);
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

}  // namespace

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

bool SetCommonOptions(const CurlEasy& easy, ResponseCapture& capture, bool allowHttps) {
    CURL* h = easy.get();
    capture.handle = h;
    const char* protocols = allowHttps ? "http,https" : "http";
    bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    // An empty proxy keeps the machine's proxy variables out; a request names its own.
    ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &capture) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &capture) == CURLE_OK;
    return ok;
}

}  // namespace tessaloom
