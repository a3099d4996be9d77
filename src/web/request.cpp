#include "web/request.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "support/gbk_text.h"
#include "web/cookie_store.h"
#include "web/web_global.h"

namespace tessaloom {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLongestConnect = std::chrono::seconds(30);
// How long one wait lasts while the caller's events are pumped, and at most without them.
constexpr int kPumpIntervalMs = 25;
constexpr int kLongestWaitMs = 1000;

bool IsFolder(const char* path) {
    return path != nullptr && platform::Inspect(path).kind == platform::FileKind::Folder;
}

// Certificates always verified, against the system's store and the trusted file when one is
// set (SetTrustedCertificateFile).
bool SetTrustOptions(CURL* handle) {
    const std::string file = TrustedCertificateFile();
    bool ok = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (file.empty()) return ok;
    // The file takes the place of the system's bundle; the system's certificates are then
    // found through its certificate folder, so both are trusted.
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    const char* folder = version != nullptr && IsFolder(version->capath) ? version->capath
                         : IsFolder("/etc/ssl/certs")                    ? "/etc/ssl/certs"
                                                                         : nullptr;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO, file.c_str()) == CURLE_OK;
    if (folder != nullptr) ok = ok && curl_easy_setopt(handle, CURLOPT_CAPATH, folder) == CURLE_OK;
    return ok;
}

bool IsHeader(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           AsciiLower(line.substr(0, name.size())) == AsciiLower(name);
}

bool IsOneOfHeaders(std::string_view line, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [line](std::string_view name) { return IsHeader(line, name); });
}

WebResult Failed(WebFault fault, std::string errorText) {
    WebResult result;
    result.fault = fault;
    result.errorText = std::move(errorText);
    return result;
}

long Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<long>(std::max<long long>(1, duration.count()));
}

}  // namespace

Exchange::Exchange(Request request) : request_(std::move(request)) {}

const std::string& Exchange::finalHeaders() const {
    static const std::string kNone;
    const ResponseHop* hop = capture_.finalHop();
    return hop != nullptr ? hop->headerBlock : kNone;
}

bool Exchange::FirstHost() const {
    return parts_.host == first_.host && parts_.port == first_.port && parts_.https == first_.https;
}

WebFault Exchange::Start() {
    url_ = request_.url;
    first_ = parts_ = SplitAddress(url_);
    if (!first_.valid) {
        result_ = Failed(WebFault::BadAddress, {});
        return WebFault::BadAddress;
    }
    method_ = request_.method.empty() ? std::string("GET") : request_.method;
    sendsBody_ = request_.sendsBody;
    deadline_ = Clock::now() + request_.timeout;
    capture_.maxBody = request_.maxBodyBytes;
    capture_.room = request_.room;
    capture_.roomDeadline = deadline_;
    capture_.handle = easy_.get();
    if (!easy_) return WebFault::NotSent;

    CURL* h = easy_.get();
    const auto connect =
        request_.connectTimeout.count() > 0
            ? request_.connectTimeout
            : std::min<std::chrono::milliseconds>(request_.timeout, kLongestConnect);
    const std::size_t cap = capture_.maxBody > 0 ? capture_.maxBody : kDefaultBodyCap;
    // Redirects are not left to libcurl (see the header); it follows none by default.
    bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                                request_.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1) ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data()) == CURLE_OK;
    // An empty proxy keeps the machine's proxy variables out.
    ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, request_.proxy.c_str()) == CURLE_OK;
    if (!request_.proxy.empty() && !request_.proxyUser.empty()) {
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request_.proxyUser.c_str()) == CURLE_OK;
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request_.proxyPassword.c_str()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(connect)) == CURLE_OK;
    if (request_.lowSpeedSeconds > 0) {
        ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
        ok =
            ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request_.lowSpeedSeconds) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &capture_) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &capture_) == CURLE_OK;
    // An answer that announces a body over the cap is refused before any of it is read.
    ok = ok &&
         curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap)) == CURLE_OK;
    ok = ok && SetTrustOptions(h);
    // The cookie engine: the shared store's, or one of the handle's own (an empty file name
    // starts it with no cookies).
    if (request_.jar == CookieJar::Shared) ok = ok && CookieStore::Shared().Attach(h);
    ok = ok && curl_easy_setopt(h, CURLOPT_COOKIEFILE, "") == CURLE_OK;
    ok = ok && ConfigureHop();
    return ok ? WebFault::None : WebFault::NotSent;
}

bool Exchange::ConfigureHop() {
    CURL* h = easy_.get();
    const bool firstHost = FirstHost();
    // The jar has nothing yet for the first hop of an exchange of its own: the caller's Cookie
    // lines go out where they stand. Elsewhere libcurl joins them to the jar's line.
    const bool jarMayHold = request_.jar == CookieJar::Shared || redirects_ > 0;
    lines_ = CurlHeaderList();
    cookies_.clear();
    bool typed = false;
    bool ok = true;
    for (const std::string& line : request_.headerLines) {
        if (!firstHost && IsOneOfHeaders(line, {"Referer", "Cookie", "Authorization"})) continue;
        if (jarMayHold && IsHeader(line, "Cookie")) {
            if (!cookies_.empty()) cookies_ += "; ";
            cookies_ += TrimBlanks(std::string_view(line).substr(7));
            continue;
        }
        typed = typed || IsHeader(line, "Content-Type");
        ok = ok && lines_.Append(line);
    }
    // libcurl's own additions that the lines do not carry.
    ok = ok && lines_.Append("Expect:");
    ok = ok && lines_.Append("Proxy-Connection:");
    if (sendsBody_ && !typed) ok = ok && lines_.Append("Content-Type:");
    if (!ok) return false;

    address_ = RequestAddress(parts_);
    ok = curl_easy_setopt(h, CURLOPT_URL, address_.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines_.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_COOKIE, cookies_.empty() ? nullptr : cookies_.c_str()) ==
                   CURLE_OK;
    if (sendsBody_) {
        ok = ok && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request_.body.size())) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data()) == CURLE_OK;
    } else if (request_.headOnly) {
        ok = ok && curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    // libcurl names the request after what it does; the request line carries the method as
    // written ("get", a GET with a body, PUT).
    const char* named = sendsBody_ ? "POST" : request_.headOnly ? "HEAD" : "GET";
    ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST,
                                method_ == named ? nullptr : method_.c_str()) == CURLE_OK;
    // The log-on goes only to the host asked, and there only when it asks for it, in the
    // best scheme it offers.
    const bool logOn = firstHost && !request_.userName.empty();
    ok = ok && curl_easy_setopt(h, CURLOPT_USERNAME, logOn ? request_.userName.c_str() : nullptr) ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PASSWORD,
                                logOn && !request_.password.empty() ? request_.password.c_str()
                                                                    : nullptr) == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                          static_cast<long>(logOn ? CURLAUTH_ANY : CURLAUTH_BASIC)) == CURLE_OK;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Milliseconds(left)) == CURLE_OK;
    hopStart_ = capture_.hops.size();
    return ok;
}

bool Exchange::HopEnded(CURLcode code) {
    result_ = TransferResult(easy_, code, capture_);
    if (request_.jar == CookieJar::Shared) {
        for (std::size_t i = hopStart_; i < capture_.hops.size(); ++i) {
            CookieStore::Shared().Settle(parts_.host, capture_.hops[i].headerBlock);
        }
    }
    const int status = result_.status;
    if (result_.fault != WebFault::None ||
        (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) {
        return false;
    }
    char* location = nullptr;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
        return false;  // a redirect status without a place to go is the answer
    }
    const std::string next = location;
    const AddressParts nextParts = SplitAddress(next);
    if (redirects_ == kMaxRedirects) {
        result_ = Failed(WebFault::Other,
                         "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
        return false;
    }
    if (!nextParts.valid) {
        result_ = Failed(WebFault::BadAddress, "Redirected to " + next);
        return false;
    }
    // 301 and 302 turn a POST into a GET, 303 every method but HEAD; 307 and 308 repeat it.
    const bool toGet = status == 303 ? !request_.headOnly || sendsBody_
                                     : (status == 301 || status == 302) && sendsBody_;
    if (toGet) {
        sendsBody_ = false;
        method_ = "GET";
    }
    ++redirects_;
    url_ = next;
    parts_ = nextParts;
    if (!ConfigureHop()) {
        result_ = Failed(WebFault::NotSent, {});
        return false;
    }
    return true;
}

void Exchange::TimedOut() {
    result_ = Failed(WebFault::TimedOut, easy_.errorText());
    if (result_.errorText.empty()) result_.errorText = "Operation timed out";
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

enum class HopRun { Ended, TimedOut, NotRun };

// Runs one hop's transfer through the thread's multi handle until it ends or the deadline.
HopRun RunHop(CURL* handle, Clock::time_point deadline, const std::function<void()>& pumpEvents,
              CURLcode& code) {
    ThreadMulti multi;
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return HopRun::NotRun;
    HopRun run = HopRun::Ended;
    code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            }
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            run = HopRun::TimedOut;
            break;
        }
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int waitMs = static_cast<int>(std::min<long long>(
            remaining.count() + 1, pumpEvents ? kPumpIntervalMs : kLongestWaitMs));
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        if (pumpEvents) pumpEvents();
    }
    // The connection of a whole hop stays with the thread's handle for the next one; that of
    // a hop cut off is closed.
    curl_multi_remove_handle(multi.get(), handle);
    if (code == CURLE_OPERATION_TIMEDOUT) run = HopRun::TimedOut;
    return run;
}

}  // namespace

bool RunExchange(Exchange& exchange, const std::function<void()>& pumpEvents) {
    for (;;) {
        CURLcode code = CURLE_OK;
        switch (RunHop(exchange.handle(), exchange.deadline(), pumpEvents, code)) {
            case HopRun::NotRun:
                return false;
            case HopRun::TimedOut:
                exchange.TimedOut();
                return true;
            case HopRun::Ended:
                if (!exchange.HopEnded(code)) return true;
                break;
        }
    }
}

}  // namespace tessaloom
