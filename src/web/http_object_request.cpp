#include "web/http_object_request.h"

#include <algorithm>
#include <atomic>

#include "support/gbk_text.h"
#include "web/curl_handle.h"
#include "web/request_text.h"

namespace tessaloom {
namespace {

constexpr int kStandardPhaseSeconds = 15;

std::atomic<int> g_defaultPhaseSeconds{0};

// A method goes on the request line unchanged, so it must be one HTTP token.
bool IsMethodToken(std::string_view method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
               (byte >= '0' && byte <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

int PhaseSeconds(int requested) {
    if (requested > 0) return requested;
    int seconds = g_defaultPhaseSeconds.load();
    return seconds > 0 ? seconds : kStandardPhaseSeconds;
}

}  // namespace

std::string HttpObjectRequest(const HttpObjectParams& params) {
    const std::string method = params.method.empty() ? std::string("GET") : params.method;
    if (!IsMethodToken(method)) return {};
    const std::string upper = AsciiUpper(method);
    const std::string address = EncodeRequestTarget(params.url);
    const std::string& referer = params.referer.empty() ? params.url : params.referer;

    CurlEasy easy;
    ResponseCapture capture;
    capture.maxBody = params.maxBodyBytes;
    if (!easy || !SetCommonOptions(easy, capture, true)) return {};
    CurlHeaderList lines;
    bool ok = lines.Append("Referer: " + HeaderValue(referer));
    ok = ok && lines.Append("Accept: " + std::string(kAcceptTypes));
    ok = ok && lines.Append("Accept-Language: zh-cn");
    ok = ok && lines.Append("Content-Type: " + std::string(kFormContentType));
    if (!params.cookies.empty()) ok = ok && lines.Append("Cookie: " + HeaderValue(params.cookies));
    ok = ok && lines.Append("Expect:");
    ok = ok && lines.Append("Proxy-Connection:");
    if (!ok) return {};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());

    // The four phase time-outs (resolve, connect, send, receive), each `seconds` long: name
    // resolution and connection together get twice that; sending and receiving end when no
    // byte moves for `seconds`; and the whole exchange never outlasts the four phases.
    const long seconds = PhaseSeconds(params.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 2 * seconds * 1000L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 4 * seconds * 1000L);

    const bool sendsBody = !params.postData.empty() || upper == "POST";
    if (sendsBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(params.postData.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, params.postData.data());
    } else if (upper == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // libcurl names the request after what it does (a GET with a body would go out as a
    // POST); the request line carries the method as the caller wrote it.
    const char* const curlMethod = sendsBody ? "POST" : upper == "HEAD" ? "HEAD" : "GET";
    if (method != curlMethod) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!params.proxy.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, params.proxy.c_str());
        if (!params.proxyUser.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, params.proxyUser.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, params.proxyPassword.c_str());
        }
    }

    const CURLcode code = curl_easy_perform(h);
    const std::string finalHeaders =
        capture.finalHop() != nullptr ? capture.finalHop()->headerBlock : std::string();
    WebResult result = TransferResult(easy, code, capture);
    if (params.outcome != nullptr) {
        params.outcome->status = result.status;
        params.outcome->fault = result.fault;
        params.outcome->errorText = result.errorText;
        params.outcome->body.clear();
    }
    if (code != CURLE_OK) return {};
    if (params.receivedCookies != nullptr && !finalHeaders.empty()) {
        AppendCookiePairs(*params.receivedCookies, ReceivedCookiePairs(finalHeaders));
    }
    return std::move(result.body);
}

void SetHttpObjectDefaultTimeoutSeconds(int seconds) {
    g_defaultPhaseSeconds.store(seconds > 0 ? seconds : 0);
}

}  // namespace tessaloom
