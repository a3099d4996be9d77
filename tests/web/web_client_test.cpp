#include "web/web_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/gbk_text.h"
#include "web/test_servers.h"

namespace tessaloom {
namespace {

using test::HttpReply;
using test::LoopbackBase;
using test::RawServer;

const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
const std::string kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";

class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override { WebClient::ClearCookieStore(); }
    void TearDown() override {
        WebClient::ClearCookieStore();
        WebClient::SetDefaultTimeoutSeconds(0);
    }

    static WebRequest Request(std::string url) {
        WebRequest request;
        request.url = std::move(url);
        request.timeoutSeconds = 10;
        return request;
    }
};

// The request exactly as it reached a raw socket.
TEST_F(WebClientTest, SendsTheBrowserHeadersByteForByte) {
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string postData;
        std::string extraHeaders;
        std::string cookies;
        std::string requestLine;
        std::string between;  // lines between User-Agent and the end of the block
    };
    RawServer server(RawServer::Mode::Reply, HttpReply("", "fine"));
    const std::string base = server.base();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const Case cases[] = {
        {"plain GET", "", "/list?page=2", "", "", "", "GET /list?page=2 HTTP/1.1",
         kAcceptLine + "Referer: " + base + "/list?page=2\r\nAccept-Language: zh-cn\r\n"},
        {"form POST", "POST", "/item_get", "_id=12&m=1", "", "", "POST /item_get HTTP/1.1",
         kAcceptLine + "Referer: " + base +
             "/item_get\r\nAccept-Language: zh-cn\r\n"
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n"},
        // An empty body gets no lines of ours; libcurl states the length 0 itself.
        {"empty POST", "POST", "/item_get", "", "", "", "POST /item_get HTTP/1.1",
         kAcceptLine + "Referer: " + base +
             "/item_get\r\nAccept-Language: zh-cn\r\nContent-Length: 0\r\n"},
        // The caller's lower-case accept line keeps the default out; the others still come.
        {"caller accept", "", "/p", "", "accept: text/html\r\nX-Trace: 7\r\n", "",
         "GET /p HTTP/1.1",
         "accept: text/html\r\nX-Trace: 7\r\nReferer: " + base +
             "/p\r\nAccept-Language: zh-cn\r\n"},
        {"caller type and cookies", "POST", "/p", "k=v",
         "Content-Type: text/plain\r\nReferer: http://elsewhere/\r\n", "a=1; b=2",
         "POST /p HTTP/1.1",
         "Content-Type: text/plain\r\nReferer: http://elsewhere/\r\n" + kAcceptLine +
             "Accept-Language: zh-cn\r\nCookie: a=1; b=2\r\nContent-Length: 3\r\n"},
        {"lower-case get", "get", "/p", "", "", "", "get /p HTTP/1.1",
         kAcceptLine + "Referer: " + base + "/p\r\nAccept-Language: zh-cn\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server.requests().size();
        WebRequest request = Request(base + c.path);
        request.method = c.method;
        request.postData = c.postData;
        request.extraHeaders = c.extraHeaders;
        request.cookies = c.cookies;
        EXPECT_EQ(WebClient::Fetch(request), "fine");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(),
                  c.requestLine + "\r\n" + host + kAgentLine + c.between + "\r\n" + c.postData);
    }
}

TEST_F(WebClientTest, SplitsTheAddressByItsTextRules) {
    RawServer server(RawServer::Mode::Reply, HttpReply("", "fine"));
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        std::string requestLine;
        std::string hostLine;
    };
    const Case cases[] = {
        // Capitals in the host are lowered; the path keeps its case.
        {"http://LOCALHOST:" + port + "/Item/Page.HTM", "GET /Item/Page.HTM HTTP/1.1",
         "Host: localhost:" + port},
        {"http://127.0.0.1:" + port, "GET / HTTP/1.1", "Host: 127.0.0.1:" + port},
        {"127.0.0.1:" + port + "/noscheme", "GET /noscheme HTTP/1.1", "Host: 127.0.0.1:" + port},
        // Raw blanks and line breaks cannot break the request line or add a header.
        {"http://127.0.0.1:" + port + "/a b?q=\r\nX-Injected: 1",
         "GET /a%20b?q=%0D%0AX-Injected:%201 HTTP/1.1", "Host: 127.0.0.1:" + port},
        {"http://127.0.0.1:" + port + Gbk("/店铺"), "GET /%B5%EA%C6%CC HTTP/1.1",
         "Host: 127.0.0.1:" + port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebClient::Fetch(Request(c.url)), "fine");
        const std::string seen = server.requests().back();
        EXPECT_EQ(seen.substr(0, seen.find("\r\n")), c.requestLine);
        EXPECT_NE(seen.find("\r\n" + c.hostLine + "\r\n"), std::string::npos);
        EXPECT_EQ(seen.find("\r\nX-Injected"), std::string::npos);
    }
}

TEST_F(WebClientTest, OnlyGetAndPostReachTheServer) {
    RawServer server(RawServer::Mode::Reply, HttpReply("", "fine"));
    for (const char* method : {"PUT", "DELETE", "put", "HEAD", "GET /x HTTP/1.1\r\n"}) {
        WebRequest request = Request(server.base() + "/p");
        request.method = method;
        std::string headers = "untouched";
        request.responseHeaders = &headers;
        EXPECT_EQ(WebClient::Fetch(request), "") << method;
        EXPECT_EQ(headers, "untouched");
    }
    // Addresses that name no usable server are not requested either.
    for (const char* url : {"HTTP://127.0.0.1/", "https://127.0.0.1/", "http://:80/"}) {
        EXPECT_EQ(WebClient::Fetch(Request(url)), "") << url;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(WebClientTest, ReturnsBodiesOfErrorAnswersAndFollowsRedirects) {
    std::string headers;
    WebRequest missing = Request(LoopbackBase() + "/missing");
    missing.responseHeaders = &headers;
    EXPECT_EQ(WebClient::Fetch(missing), "no such page");
    EXPECT_EQ(headers.rfind("HTTP/1.1 404", 0), 0u) << headers;

    WebRequest redirected = Request(LoopbackBase() + "/redirect");
    redirected.responseHeaders = &headers;
    const std::string body = WebClient::Fetch(redirected);
    EXPECT_EQ(body.rfind("GET /echo?from=redirect\n", 0), 0u) << body;
    // The header block is the final answer's, with its status line, ending in a blank line.
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
    EXPECT_TRUE(headers.ends_with("\r\n\r\n"));
    EXPECT_EQ(headers.find("Location"), std::string::npos);

    // A form posted to a redirect: the next request is a GET that promises no body.
    WebRequest posted = Request(LoopbackBase() + "/redirect");
    posted.method = "POST";
    posted.postData = "a=1&b=2";
    const std::string echoed = WebClient::Fetch(posted);
    EXPECT_EQ(echoed.rfind("GET /echo?from=redirect\n", 0), 0u) << echoed;
    EXPECT_EQ(echoed.find("Content-Length"), std::string::npos) << echoed;

    EXPECT_EQ(WebClient::Fetch(Request(LoopbackBase() + "/redirect-loop")), "");
}

TEST_F(WebClientTest, ReadsReceivedCookiesByTheSetCookieRules) {
    std::string cookies = "stale=1";
    std::string headers;
    WebRequest request = Request(LoopbackBase() + "/set-cookies");
    request.receivedCookies = &cookies;
    request.responseHeaders = &headers;
    EXPECT_EQ(WebClient::Fetch(request), "cookies set");
    // The empty value and the line without ";" give nothing; the output starts afresh.
    EXPECT_EQ(cookies, "sid=abc123; lang=zh-cn");
    EXPECT_NE(headers.find("Set-Cookie: bare=1\r\n"), std::string::npos);

    // A header block far beyond 2,048 bytes is read whole, its last cookie included.
    WebRequest large = Request(LoopbackBase() + "/large-headers");
    large.receivedCookies = &cookies;
    large.responseHeaders = &headers;
    EXPECT_EQ(WebClient::Fetch(large), "large");
    EXPECT_GT(headers.size(), 4000u);
    EXPECT_EQ(cookies, "late=yes");
}

TEST_F(WebClientTest, SharesStoredCookiesBetweenCalls) {
    auto fetch = [](const std::string& path, const std::string& cookies, bool store) {
        WebRequest request = Request(LoopbackBase() + path);
        request.cookies = cookies;
        request.storeCookies = store;
        return WebClient::Fetch(request);
    };
    // The caller's own cookies without storeCookies keep the store out: nothing is kept.
    fetch("/store?kept=no", "own=1", false);
    EXPECT_EQ(fetch("/cookie-echo", "", false), "");

    // Otherwise every call takes part, storeCookies or not.
    fetch("/store?sid=one", "", false);
    fetch("/store?lang=zh", "", true);
    fetch("/store?sid=two", "", false);                               // the same name replaces
    EXPECT_EQ(fetch("/cookie-echo", "", false), "lang=zh; sid=two");  // longer names first
    // The caller's own cookies alone, unless it takes part in the store too: then they follow
    // the stored ones in one line.
    EXPECT_EQ(fetch("/cookie-echo", "own=1", false), "own=1");
    EXPECT_EQ(fetch("/cookie-echo", "own=1; sid=mine", true), "lang=zh; sid=two; own=1; sid=mine");
    // Cookies set on the way through a redirect are kept as well.
    fetch("/redirect", "", true);
    const std::string all = fetch("/cookie-echo", "", false);
    for (const char* cookie : {"sid=two", "lang=zh", "hop=1"}) {
        EXPECT_NE(all.find(cookie), std::string::npos) << all;
    }
    EXPECT_EQ(all.size(), std::string("sid=two; lang=zh; hop=1").size()) << all;
    // The store is per host: another name for the server sees none of them.
    WebRequest other =
        Request("http://localhost:" + std::to_string(test::LoopbackPort()) + "/cookie-echo");
    EXPECT_EQ(WebClient::Fetch(other), "");
}

// Each hop of a redirect is a request of its own: the cookie its answer sets goes out on the
// next one, and a hop to another host carries neither the caller's cookies and log-on nor a
// Referer naming the (possibly signed) address first asked.
TEST_F(WebClientTest, RedirectHopsCarryTheirOwnHostsCookiesOnly) {
    WebClient::ClearCookieStore();
    const std::string port = std::to_string(test::LoopbackPort());
    EXPECT_EQ(WebClient::Fetch(Request(LoopbackBase() + "/redirect-to?to=/cookie-echo")), "hop=2");

    WebClient::ClearCookieStore();
    const std::string otherHost = "http://localhost:" + port + "/echo";
    WebRequest request = Request(LoopbackBase() + "/redirect-to?sign=SECRET&to=" + otherHost);
    request.cookies = "own=1";
    request.storeCookies = true;
    request.extraHeaders = "Authorization: Basic c2hvcDpzZWNyZXQ=\r\nX-Kept: yes\r\n";
    std::string finalAddress;
    request.finalAddress = &finalAddress;
    const std::string echoed = WebClient::Fetch(request);
    EXPECT_EQ(echoed.rfind("GET /echo\n", 0), 0u) << echoed;
    EXPECT_EQ(echoed.find("SECRET"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("Referer"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("Cookie"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("Authorization"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("X-Kept: yes\n"), std::string::npos) << echoed;
    EXPECT_EQ(finalAddress, otherHost);
    // The first host's cookie was kept for the first host.
    EXPECT_EQ(WebClient::Fetch(Request(LoopbackBase() + "/cookie-echo")), "hop=2");
}

TEST_F(WebClientTest, SendsPostBodiesAndCredentials) {
    WebRequest request = Request(LoopbackBase() + "/private");
    request.method = "POST";
    request.postData = Gbk("title=宝贝&price=12.50");
    request.userName = "shop";
    request.password = "secret";
    const std::string body = WebClient::Fetch(request);
    EXPECT_EQ(body.rfind("POST /private\n", 0), 0u) << body;
    EXPECT_TRUE(body.ends_with("\n\n" + request.postData)) << body;
    EXPECT_NE(body.find("Authorization: Basic c2hvcDpzZWNyZXQ=\n"), std::string::npos) << body;

    // A server that does not ask never sees the log-on.
    request.url = LoopbackBase() + "/echo";
    const std::string unasked = WebClient::Fetch(request);
    EXPECT_TRUE(unasked.ends_with("\n\n" + request.postData)) << unasked;
    EXPECT_EQ(unasked.find("Authorization"), std::string::npos) << unasked;

    request.url = LoopbackBase() + "/private";
    request.userName = "  ";  // blank after trimming: no log-on at all
    request.password = "";
    EXPECT_EQ(WebClient::Fetch(request), "log on first");
}

TEST_F(WebClientTest, GoesThroughTheHttpProxy) {
    RawServer proxy(RawServer::Mode::Reply, HttpReply("", "via proxy"));
    WebRequest request = Request("http://Shop.Example:8081/list?page=1");
    request.proxy = " 127.0.0.1:" + std::to_string(proxy.port()) + " ";
    EXPECT_EQ(WebClient::Fetch(request), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string seen = proxy.requests().front();
    // The absolute address on the request line; the Referer keeps the caller's spelling.
    EXPECT_EQ(seen,
              "GET http://shop.example:8081/list?page=1 HTTP/1.1\r\n"
              "Host: shop.example:8081\r\n" +
                  kAgentLine + kAcceptLine +
                  "Referer: http://Shop.Example:8081/list?page=1\r\n"
                  "Accept-Language: zh-cn\r\n\r\n");
}

TEST_F(WebClientTest, FailuresGiveEmptyResults) {
    std::string headers = "untouched";
    std::string cookies = "untouched";
    auto fetch = [&](const std::string& url, int timeoutSeconds) {
        headers = cookies = "untouched";
        WebRequest request = Request(url);
        request.timeoutSeconds = timeoutSeconds;
        request.responseHeaders = &headers;
        request.receivedCookies = &cookies;
        return WebClient::Fetch(request);
    };
    {
        // A server that never answers: the exchange is cancelled at the time-out.
        RawServer silent(RawServer::Mode::Silent);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(silent.base() + "/", 1), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(headers, "untouched");
        EXPECT_EQ(cookies, "untouched");

        // The process default applies when the request names no time-out.
        WebClient::SetDefaultTimeoutSeconds(1);
        EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 1);
        EXPECT_EQ(fetch(silent.base() + "/", 0), "");
        WebClient::SetDefaultTimeoutSeconds(0);
        EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 90);
    }
    {
        // Reset before any answer: nothing came, so the outputs are empty.
        RawServer reset(RawServer::Mode::Reset);
        EXPECT_EQ(fetch(reset.base() + "/", 5), "");
        EXPECT_EQ(headers, "");
        EXPECT_EQ(cookies, "");
    }
    {
        // The answer breaks off in the body: the bytes read so far are returned.
        RawServer cut(RawServer::Mode::Reply,
                      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 100\r\n"
                      "\r\npartial body");
        EXPECT_EQ(fetch(cut.base() + "/", 5), "partial body");
        EXPECT_EQ(cookies, "a=1");
    }
    {
        // Nobody listens on the port any more.
        int closedPort = 0;
        {
            RawServer gone(RawServer::Mode::Reply);
            closedPort = gone.port();
        }
        EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/", 5), "");
        EXPECT_EQ(headers, "");
    }
}

// Every way an exchange ends, as the result tells it and as the user reads it.
TEST_F(WebClientTest, ResultsNameHowTheExchangeEnded) {
    struct Case {
        const char* name;
        RawServer::Mode mode;
        std::string reply;
        std::size_t cap;
        WebFault fault;
        int status;
        const char* body;
        const char* causeUtf8;
        bool transient;
    };
    const std::string error503 =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy";
    const std::string error404 =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone";
    const std::string error429 =
        "HTTP/1.1 429 Too Many\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const Case cases[] = {
        {"whole answer", RawServer::Mode::Reply, HttpReply("", "fine"), 0, WebFault::None, 200,
         "fine", "", false},
        {"server error", RawServer::Mode::Reply, error503, 0, WebFault::None, 503, "busy",
         "HTTP 503", true},
        {"too many requests", RawServer::Mode::Reply, error429, 0, WebFault::None, 429, "",
         "HTTP 429", true},
        {"not found", RawServer::Mode::Reply, error404, 0, WebFault::None, 404, "gone", "HTTP 404",
         false},
        {"silent", RawServer::Mode::Silent, "", 0, WebFault::TimedOut, 0, "", "连接超时", true},
        {"reset", RawServer::Mode::Reset, "", 0, WebFault::Reset, 0, "", "连接被重置", true},
        {"closed without answer", RawServer::Mode::Reply, "", 0, WebFault::Reset, 0, "",
         "连接被重置", true},
        {"cut short", RawServer::Mode::Reply,
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 0, WebFault::CutShort, 200,
         "partial", "答复不完整", true},
        {"announced too large", RawServer::Mode::Reply,
         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'a'), 1000,
         WebFault::TooLarge, 200, "", "答复过大（超过 1000 字节）", false},
        {"endless", RawServer::Mode::Endless, "", 100 << 10, WebFault::TooLarge, 200, "",
         "答复过大（超过 100 KB）", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.mode, c.reply);
        WebRequest request = Request(server.base() + "/x");
        request.timeoutSeconds = 1;
        request.maxBodyBytes = c.cap;
        const WebResult result = WebClient::Exchange(request);
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(WebFailureCause(result), Gbk(c.causeUtf8));
        EXPECT_EQ(IsTransient(result), c.transient);
        EXPECT_EQ(result.Ok(), c.fault == WebFault::None && c.status == 200);
        if (c.fault != WebFault::None) {
            EXPECT_FALSE(result.errorText.empty());
        }
    }

    // Nobody listens on the port any more.
    int closedPort = 0;
    {
        RawServer gone(RawServer::Mode::Reply);
        closedPort = gone.port();
    }
    WebResult refused =
        WebClient::Exchange(Request("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_EQ(refused.fault, WebFault::Refused);
    EXPECT_EQ(WebFailureCause(refused), Gbk("连接被拒绝"));
    EXPECT_TRUE(IsTransient(refused));

    WebRequest put = Request("http://127.0.0.1:1/");
    put.method = "PUT";
    EXPECT_EQ(WebClient::Exchange(put).fault, WebFault::NotSent);
    EXPECT_EQ(WebClient::Exchange(Request("http://:x/")).fault, WebFault::BadAddress);
}

// A body that never ends stops at its cap, however long the server would go on.
TEST_F(WebClientTest, AnEndlessAnswerStopsAtItsCap) {
    RawServer endless(RawServer::Mode::Endless);
    WebRequest request = Request(endless.base() + "/");
    request.maxBodyBytes = std::size_t{2} << 20;
    EXPECT_EQ(WebClient::Fetch(request), "");
    const WebResult result = WebClient::Exchange(request);
    EXPECT_EQ(result.fault, WebFault::TooLarge);
    EXPECT_TRUE(result.body.empty());
}

TEST_F(WebClientTest, PumpsTheCallersEventsWhileWaiting) {
    int pumped = 0;
    WebRequest request = Request(LoopbackBase() + "/slow");
    request.pumpEvents = [&pumped] { ++pumped; };
    EXPECT_EQ(WebClient::Fetch(request), "slow answer");
    EXPECT_GT(pumped, 1);
}

TEST_F(WebClientTest, ConcurrentCallsShareTheCookieStore) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i) {
                WebRequest request = Request(LoopbackBase() + "/store?t" + std::to_string(t) + "=" +
                                             std::to_string(i));
                request.storeCookies = true;
                EXPECT_EQ(WebClient::Fetch(request), "stored");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string seen = WebClient::Fetch(Request(LoopbackBase() + "/cookie-echo"));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(seen.find("t" + std::to_string(t) + "=" + std::to_string(kCalls - 1)),
                  std::string::npos)
            << seen;
    }
}

}  // namespace
}  // namespace tessaloom
