#include "web/http_object_request.h"

#include <algorithm>
#include <atomic>

#include "support/gbk_text.h"
#include "web/request.h"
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
    const std::string& referer = params.referer.empty() ? params.url : params.referer;

    Request request;
    request.url = params.url;
    request.method = method;
    request.sendsBody = !params.postData.empty() || upper == "POST";
    request.headOnly = upper == "HEAD";
    request.body = params.postData;
    request.headerLines = {"Referer: " + HeaderValue(referer),
                           "Accept: " + std::string(kAcceptTypes), "Accept-Language: zh-cn",
                           "Content-Type: " + std::string(kFormContentType)};
    if (!params.cookies.empty())
        request.headerLines.push_back("Cookie: " + HeaderValue(params.cookies));
    // The object keeps the cookies of its own redirects, and no others.
    request.jar = CookieJar::Own;
    request.proxy = params.proxy;
    request.proxyUser = params.proxyUser;
    request.proxyPassword = params.proxyPassword;
    // The four phase time-outs (resolve, connect, send, receive), each `seconds` long: name
    // resolution and connection together get twice that; sending and receiving end when no
    // byte moves for `seconds`; and the whole exchange never outlasts the four phases.
    const int seconds = PhaseSeconds(params.timeoutSeconds);
    request.connectTimeout = std::chrono::seconds(2 * seconds);
    request.lowSpeedSeconds = seconds;
    request.timeout = std::chrono::seconds(4 * seconds);
    request.maxBodyBytes = params.maxBodyBytes;

    Exchange exchange(std::move(request));
    const bool ran = exchange.Start() == WebFault::None && RunExchange(exchange, nullptr);
    WebResult& result = exchange.result();
    if (!ran && result.fault == WebFault::None) result.fault = WebFault::NotSent;
    if (params.outcome != nullptr) {
        params.outcome->status = result.status;
        params.outcome->fault = result.fault;
        params.outcome->errorText = result.errorText;
        params.outcome->body.clear();
    }
    if (result.fault != WebFault::None) return {};
    if (params.receivedCookies != nullptr && !exchange.finalHeaders().empty()) {
        AppendCookiePairs(*params.receivedCookies, ReceivedCookiePairs(exchange.finalHeaders()));
    }
    return std::move(result.body);
}

void SetHttpObjectDefaultTimeoutSeconds(int seconds) {
    g_defaultPhaseSeconds.store(seconds > 0 ? seconds : 0);
}

}  // namespace tessaloom
