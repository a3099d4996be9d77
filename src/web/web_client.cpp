#include "web/web_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "support/gbk_text.h"
#include "web/cookie_store.h"
#include "web/curl_handle.h"
#include "web/request_headers.h"
#include "web/request_text.h"

namespace tessaloom {
namespace {

constexpr int kStandardTimeoutSeconds = 90;
constexpr int kLongestConnectSeconds = 30;
// How long one wait lasts while the caller's events are pumped.
constexpr int kPumpIntervalMs = 25;

std::atomic<int> g_defaultTimeoutSeconds{0};

using Clock = std::chrono::steady_clock;

enum class Outcome { Done, TimedOut, NotRun };

bool IsContentLengthLine(std::string_view line) {
    constexpr std::string_view kName = "content-length:";
    return line.size() >= kName.size() && AsciiLower(line.substr(0, kName.size())) == kName;
}

}  // namespace

bool UsesCookieStore(const WebRequest& request) {
    return TrimBlanks(request.cookies).empty() || request.storeCookies;
}

HeaderSet AssembleHeaders(const WebRequest& request, const AddressParts& parts, bool postBody) {
    HeaderSet headers;
    headers.text = request.extraHeaders;
    // The body length is ours to state: a caller's Content-Length line would contradict it.
    for (std::string& line : HeaderLines(request.extraHeaders)) {
        if (!IsContentLengthLine(line)) headers.lines.push_back(std::move(line));
    }
    if (!HasHeader(headers.text, "Accept")) headers.Add("Accept: " + std::string(kAcceptTypes));
    if (!HasHeader(headers.text, "Referer")) headers.Add("Referer: " + HeaderValue(request.url));
    if (!HasHeader(headers.text, "Accept-Language")) headers.Add("Accept-Language: zh-cn");

    const bool callerCookies = !TrimBlanks(request.cookies).empty();
    std::string cookies = callerCookies ? request.cookies : std::string();
    if (UsesCookieStore(request)) {
        std::string stored = CookieStore::Shared().CookieText(parts.host, cookies);
        if (!stored.empty()) cookies += cookies.empty() ? stored : "; " + stored;
    }
    if (!TrimBlanks(cookies).empty()) headers.Add("Cookie: " + HeaderValue(cookies));

    if (postBody) {
        if (!HasHeader(headers.text, "Content-Type")) {
            headers.Add("Content-Type: " + std::string(kFormContentType));
        }
        // "Content-Length: N" comes from libcurl, right after our lines: it leaves the line off
        // the GET that follows a redirect, where a line of ours would promise a body.
    }
    return headers;
}

namespace {

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// Idle connections a thread keeps for its next exchanges.
constexpr long kKeptConnections = 4;

thread_local bool t_multiBusy = false;

// The multi handle an exchange runs in. Each thread keeps one, and with it the connections of
// its earlier exchanges: a worker's next request to the same host goes out on the kept
// connection instead of a new one. An exchange started while the thread's handle is in use
// (from the caller's event pumping) runs in a handle of its own.
class ThreadMulti {
public:
    ThreadMulti() {
        if (t_multiBusy) {
            own_.reset(curl_multi_init());
            multi_ = own_.get();
            return;
        }
        thread_local MultiHandle kept = [] {
            MultiHandle multi(curl_multi_init());
            if (multi) curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
            return multi;
        }();
        multi_ = kept.get();
        borrowed_ = true;
        t_multiBusy = true;
    }
    ~ThreadMulti() {
        if (borrowed_) t_multiBusy = false;
    }
    ThreadMulti(const ThreadMulti&) = delete;
    ThreadMulti& operator=(const ThreadMulti&) = delete;
    CURLM* get() const { return multi_; }
    explicit operator bool() const { return multi_ != nullptr; }

private:
    MultiHandle own_;
    CURLM* multi_ = nullptr;
    bool borrowed_ = false;
};

// Runs the transfer on the calling thread through a multi handle, so the caller's events can
// be pumped while waiting; the whole exchange ends at the deadline.
Outcome RunTransfer(const CurlEasy& easy, const WebRequest& request, Clock::time_point deadline,
                    CURLcode& result) {
    ThreadMulti multi;
    if (!multi || curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
        return Outcome::NotRun;
    }
    Outcome outcome = Outcome::Done;
    result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        auto now = Clock::now();
        if (now >= deadline) {
            outcome = Outcome::TimedOut;
            break;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        int waitMs = static_cast<int>(std::min<long long>(
            remaining.count() + 1, request.pumpEvents ? kPumpIntervalMs : 1000));
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        if (request.pumpEvents) request.pumpEvents();
    }
    // The connection of a whole exchange stays with the thread's handle for the next one; that
    // of an exchange cut off (time-out) is closed.
    curl_multi_remove_handle(multi.get(), easy.get());
    if (result == CURLE_OPERATION_TIMEDOUT) outcome = Outcome::TimedOut;
    return outcome;
}

}  // namespace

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
    const bool isPost = method == "POST";
    if (!method.empty() && method != "GET" && !isPost) return notSent;

    std::string* const headersOut = request.responseHeaders;
    std::string* const cookiesOut = request.receivedCookies;
    auto writeOutputs = [&](const std::string& headerBlock) {
        if (headersOut != nullptr) *headersOut = headerBlock;
        if (cookiesOut != nullptr) {
            cookiesOut->clear();
            AppendCookiePairs(*cookiesOut, ReceivedCookiePairs(headerBlock));
        }
    };

    const AddressParts parts = SplitAddress(request.url);
    if (!parts.valid) {
        // The same as a name that cannot be resolved: no answer, empty outputs.
        writeOutputs({});
        WebResult bad;
        bad.fault = WebFault::BadAddress;
        return bad;
    }
    const int seconds =
        request.timeoutSeconds > 0 ? request.timeoutSeconds : DefaultTimeoutSeconds();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const bool postBody = isPost && !request.postData.empty();
    const HeaderSet headers = AssembleHeaders(request, parts, postBody);

    CurlEasy easy;
    ResponseCapture capture;
    capture.maxBody = request.maxBodyBytes;
    CurlHeaderList lines;
    if (!easy || !SetCommonOptions(easy, capture, true)) return notSent;
    bool ok = true;
    for (const std::string& line : headers.lines) ok = ok && lines.Append(line);
    // libcurl's own additions that the header text does not carry.
    ok = ok && lines.Append("Expect:");
    ok = ok && lines.Append("Proxy-Connection:");
    if (isPost && !postBody) ok = ok && lines.Append("Content-Type:");
    if (!ok) return notSent;

    const std::string address = RequestAddress(parts);
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, seconds * 1000L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(seconds, kLongestConnectSeconds) * 1000L);
    if (isPost) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postData.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.postData.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // "get" or "Post" go on the request line as the caller wrote them.
    if (!method.empty() && request.method != method) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const std::string proxy = TrimBlanks(request.proxy);
    const std::string proxyAddress = "http://" + proxy;
    if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress.c_str());
    if (!TrimBlanks(request.userName).empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, request.userName.c_str());
        // The log-on goes only to a server that asks for it, in the best scheme it offers.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    if (!TrimBlanks(request.password).empty()) {
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
    }

    CURLcode code = CURLE_OK;
    const Outcome outcome = RunTransfer(easy, request, deadline, code);
    if (outcome == Outcome::NotRun) return notSent;
    if (outcome == Outcome::TimedOut) {
        // The outputs stay untouched: whatever came, no whole answer did.
        WebResult timedOut;
        timedOut.fault = WebFault::TimedOut;
        timedOut.errorText = easy.errorText();
        if (timedOut.errorText.empty()) timedOut.errorText = "Operation timed out";
        return timedOut;
    }
    const ResponseHop* finalHop = capture.finalHop();
    const std::string finalHeaders = finalHop != nullptr ? finalHop->headerBlock : std::string();
    WebResult result = TransferResult(easy, code, capture);
    if (result.fault != WebFault::None && result.fault != WebFault::CutShort) {
        writeOutputs({});
        return result;
    }
    if (UsesCookieStore(request)) {
        for (const ResponseHop& hop : capture.hops) {
            const AddressParts hopParts = SplitAddress(hop.address);
            CookieStore::Shared().StoreFromHeaders(hopParts.valid ? hopParts.host : parts.host,
                                                   hop.headerBlock);
        }
    }
    writeOutputs(finalHeaders);
    if (request.finalAddress != nullptr) {
        long redirects = 0;
        char* last = nullptr;
        request.finalAddress->clear();
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
            redirects > 0 && curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK &&
            last != nullptr) {
            *request.finalAddress = last;
        }
    }
    return result;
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
