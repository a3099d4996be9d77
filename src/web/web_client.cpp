#include "web/web_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>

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

namespace {

// A redirect's next request: where it goes and whether it is still the caller's POST.
struct NextHop {
    std::string url;
    bool post = false;
};

// The request of a redirect hop: 301, 302 and 303 turn a POST into a GET (as browsers and
// libcurl do), 307 and 308 repeat it; nullopt when the answer is no redirect to follow.
std::optional<NextHop> RedirectOf(CURL* handle, int status, bool post) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        return std::nullopt;
    }
    char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
        return std::nullopt;
    }
    return NextHop{location, post && (status == 307 || status == 308)};
}

bool IsOneOfHeaders(std::string_view line, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (line.size() > name.size() && line[name.size()] == ':' &&
            AsciiLower(line.substr(0, name.size())) == AsciiLower(name)) {
            return true;
        }
    }
    return false;
}

// The header lines of a hop to another host than the one asked: the caller's cookies, log-on
// and Referer stay with the first host (the Referer would name the address asked, which may
// carry a signature), and the new host gets only its own stored cookies.
HeaderSet OtherHostHeaders(const WebRequest& request, const AddressParts& parts, bool postBody) {
    WebRequest hop;
    hop.url = request.url;
    for (const std::string& line : HeaderLines(request.extraHeaders)) {
        if (IsOneOfHeaders(line, {"Cookie", "Authorization", "Referer"})) continue;
        hop.extraHeaders += line + "\r\n";
    }
    HeaderSet headers = AssembleHeaders(hop, parts, postBody);
    const bool storedCookies = UsesCookieStore(request);
    std::erase_if(headers.lines, [storedCookies](const std::string& line) {
        return IsOneOfHeaders(line, {"Referer"}) ||
               (!storedCookies && IsOneOfHeaders(line, {"Cookie"}));
    });
    return headers;
}

WebResult Failed(WebFault fault, std::string errorText) {
    WebResult result;
    result.fault = fault;
    result.errorText = std::move(errorText);
    if (result.errorText.empty() && fault == WebFault::TimedOut) {
        result.errorText = "Operation timed out";
    }
    return result;
}

// Sets the request of one hop on the handle: its address, its header lines (kept alive in
// `lines`), its method and body, and the log-on where it may go.
bool ConfigureHop(CURL* h, const WebRequest& request, const NextHop& hop, const AddressParts& parts,
                  bool firstHost, CurlHeaderList& lines, std::string& address) {
    const std::string method = AsciiUpper(request.method);
    const bool isPost = method == "POST";
    const bool postBody = hop.post && !request.postData.empty();
    const HeaderSet headers = firstHost ? AssembleHeaders(request, parts, postBody)
                                        : OtherHostHeaders(request, parts, postBody);
    lines = CurlHeaderList();
    bool ok = true;
    for (const std::string& line : headers.lines) ok = ok && lines.Append(line);
    // libcurl's own additions that the header text does not carry.
    ok = ok && lines.Append("Expect:");
    ok = ok && lines.Append("Proxy-Connection:");
    if (hop.post && !postBody) ok = ok && lines.Append("Content-Type:");
    if (!ok) return false;

    address = RequestAddress(parts);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
    if (hop.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postData.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.postData.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // "get" or "Post" go on the request line as the caller wrote them, while the method
    // is still the caller's.
    const bool callerMethod = hop.post == isPost && !method.empty() && request.method != method;
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, callerMethod ? request.method.c_str() : nullptr);
    // The log-on goes only to the host asked, and there only when it asks for it, in the
    // best scheme it offers.
    const bool logOn = firstHost && !TrimBlanks(request.userName).empty();
    curl_easy_setopt(h, CURLOPT_USERNAME, logOn ? request.userName.c_str() : nullptr);
    if (logOn) curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    const bool password = firstHost && !TrimBlanks(request.password).empty();
    curl_easy_setopt(h, CURLOPT_PASSWORD, password ? request.password.c_str() : nullptr);
    return true;
}

}  // namespace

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

    const AddressParts first = SplitAddress(request.url);
    if (!first.valid) {
        // The same as a name that cannot be resolved: no answer, empty outputs.
        writeOutputs({});
        WebResult bad;
        bad.fault = WebFault::BadAddress;
        return bad;
    }
    const int seconds =
        request.timeoutSeconds > 0 ? request.timeoutSeconds : DefaultTimeoutSeconds();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const bool useStore = UsesCookieStore(request);

    CurlEasy easy;
    ResponseCapture capture;
    capture.maxBody = request.maxBodyBytes;
    capture.room = request.room;
    capture.roomDeadline = deadline;
    if (!easy || !SetCommonOptions(easy, capture, true)) return notSent;
    CURL* h = easy.get();
    // Redirects are followed here, one hop at a time: the cookies an answer sets are stored
    // before the next request goes out, and each hop's lines are made for its own host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, seconds * 1000L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(seconds, kLongestConnectSeconds) * 1000L);
    const std::string proxy = TrimBlanks(request.proxy);
    const std::string proxyAddress = "http://" + proxy;
    if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress.c_str());

    NextHop hop{request.url, isPost};
    AddressParts parts = first;
    CurlHeaderList lines;
    std::string address;
    WebResult result;
    long redirects = 0;
    for (;; ++redirects) {
        const bool firstHost =
            parts.host == first.host && parts.port == first.port && parts.https == first.https;
        if (!ConfigureHop(h, request, hop, parts, firstHost, lines, address)) return notSent;

        const std::size_t hopsBefore = capture.hops.size();
        CURLcode code = CURLE_OK;
        const Outcome outcome = RunTransfer(easy, request, deadline, code);
        if (outcome == Outcome::NotRun) return notSent;
        // The outputs stay untouched: whatever came, no whole answer did.
        if (outcome == Outcome::TimedOut) return Failed(WebFault::TimedOut, easy.errorText());
        result = TransferResult(easy, code, capture);
        if (result.fault != WebFault::None && result.fault != WebFault::CutShort) {
            writeOutputs({});
            return result;
        }
        if (useStore) {
            for (std::size_t i = hopsBefore; i < capture.hops.size(); ++i) {
                CookieStore::Shared().StoreFromHeaders(parts.host, capture.hops[i].headerBlock);
            }
        }
        std::optional<NextHop> next = RedirectOf(h, result.status, hop.post);
        if (!next || result.fault != WebFault::None) break;
        const AddressParts nextParts = SplitAddress(next->url);
        if (redirects == kMaxRedirects || !nextParts.valid) {
            writeOutputs({});
            return redirects == kMaxRedirects
                       ? Failed(WebFault::Other, "Maximum (" + std::to_string(kMaxRedirects) +
                                                     ") redirects followed")
                       : Failed(WebFault::BadAddress, "Redirected to " + next->url);
        }
        hop = std::move(*next);
        parts = nextParts;
    }
    const ResponseHop* finalHop = capture.finalHop();
    writeOutputs(finalHop != nullptr ? finalHop->headerBlock : std::string());
    if (request.finalAddress != nullptr) {
        *request.finalAddress = redirects > 0 ? hop.url : std::string();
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
