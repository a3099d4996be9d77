#include "web/web_client.h"

#include <atomic>
#include <chrono>

#include "support/gbk_text.h"
#include "web/cookie_store.h"
#include "web/request.h"
#include "web/request_text.h"

namespace tessaloom {
namespace {

constexpr int kStandardTimeoutSeconds = 90;

std::atomic<int> g_defaultTimeoutSeconds{0};

// The request header lines in the order they go out, and the header text they make up,
// which the "already present" tests search.
struct HeaderSet {
    std::string text;
    std::vector<std::string> lines;
    void Add(std::string line) {
        text += line;
        text += "\r\n";
        lines.push_back(std::move(line));
    }
};

bool IsContentLengthLine(std::string_view line) {
    constexpr std::string_view kName = "content-length:";
    return line.size() >= kName.size() && AsciiLower(line.substr(0, kName.size())) == kName;
}

// The shared store takes part in every exchange (the matching cookies go out, what the answers
// set is kept), unless the caller names its own cookies without asking to store.
bool UsesCookieStore(const WebRequest& request) {
    return TrimBlanks(request.cookies).empty() || request.storeCookies;
}

// The caller's lines, then the browser-like defaults it does not set itself (Accept, Referer,
// Accept-Language), its cookies, and for a POST with a body its content type.
HeaderSet AssembleHeaders(const WebRequest& request, bool postBody) {
    HeaderSet headers;
    headers.text = request.extraHeaders;
    // The body length is ours to state: a caller's Content-Length line would contradict it.
    for (std::string& line : HeaderLines(request.extraHeaders)) {
        if (!IsContentLengthLine(line)) headers.lines.push_back(std::move(line));
    }
    if (!HasHeader(headers.text, "Accept")) headers.Add("Accept: " + std::string(kAcceptTypes));
    if (!HasHeader(headers.text, "Referer")) headers.Add("Referer: " + HeaderValue(request.url));
    if (!HasHeader(headers.text, "Accept-Language")) headers.Add("Accept-Language: zh-cn");
    if (!TrimBlanks(request.cookies).empty()) {
        headers.Add("Cookie: " + HeaderValue(request.cookies));
    }
    if (postBody && !HasHeader(headers.text, "Content-Type")) {
        headers.Add("Content-Type: " + std::string(kFormContentType));
    }
    // "Content-Length: N" comes from libcurl, right after our lines: it leaves the line off
    // the GET that follows a redirect, where a line of ours would promise a body.
    return headers;
}

}  // namespace

Request DescribeWebRequest(const WebRequest& request) {
    Request described;
    described.url = request.url;
    described.method = request.method;
    described.sendsBody = AsciiUpper(request.method) == "POST";
    described.body = request.postData;
    described.headerLines =
        AssembleHeaders(request, described.sendsBody && !request.postData.empty()).lines;
    described.jar = UsesCookieStore(request) ? CookieJar::Shared : CookieJar::Own;
    const std::string proxy = TrimBlanks(request.proxy);
    if (!proxy.empty()) described.proxy = "http://" + proxy;
    if (!TrimBlanks(request.userName).empty()) {
        described.userName = request.userName;
        if (!TrimBlanks(request.password).empty()) described.password = request.password;
    }
    const int seconds =
        request.timeoutSeconds > 0 ? request.timeoutSeconds : WebClient::DefaultTimeoutSeconds();
    described.timeout = std::chrono::seconds(seconds);
    described.maxBodyBytes = request.maxBodyBytes;
    described.room = request.room;
    return described;
}

std::string WebClient::Fetch(const WebRequest& request) {
    WebResult result = Exchange(request);
    // An answer that began keeps what arrived of its body; any other failure gives nothing.
    if (result.fault == WebFault::None || result.fault == WebFault::CutShort) {
        return std::move(result.body);
    }
    return {};
}

WebResult WebClient::Exchange(const WebRequest& request) {
    WebResult notSent;
    notSent.fault = WebFault::NotSent;
    const std::string method = AsciiUpper(request.method);
    if (!method.empty() && method != "GET" && method != "POST") return notSent;

    auto writeOutputs = [&request](const std::string& headerBlock) {
        if (request.responseHeaders != nullptr) *request.responseHeaders = headerBlock;
        if (request.receivedCookies != nullptr) {
            request.receivedCookies->clear();
            AppendCookiePairs(*request.receivedCookies, ReceivedCookiePairs(headerBlock));
        }
    };
    tessaloom::Exchange exchange(DescribeWebRequest(request));
    switch (exchange.Start()) {
        case WebFault::None:
            break;
        case WebFault::BadAddress:
            // The same as a name that cannot be resolved: no answer, empty outputs.
            writeOutputs({});
            return exchange.result();
        default:
            return notSent;
    }
    if (!RunExchange(exchange, request.pumpEvents)) return notSent;
    WebResult& result = exchange.result();
    // The outputs stay untouched: whatever came, no whole answer did.
    if (result.fault == WebFault::TimedOut) return std::move(result);
    if (result.fault != WebFault::None && result.fault != WebFault::CutShort) {
        writeOutputs({});
        return std::move(result);
    }
    writeOutputs(exchange.finalHeaders());
    if (request.finalAddress != nullptr) *request.finalAddress = exchange.redirectedTo();
    return std::move(result);
}

void WebClient::SetDefaultTimeoutSeconds(int seconds) {
    g_defaultTimeoutSeconds.store(seconds > 0 ? seconds : 0);
}

int WebClient::DefaultTimeoutSeconds() {
    int seconds = g_defaultTimeoutSeconds.load();
    return seconds > 0 ? seconds : kStandardTimeoutSeconds;
}

void WebClient::ClearCookieStore() { CookieStore::Shared().Clear(); }

}  // namespace tessaloom
