/*
 * Tests of HttpObjectRequest against loopback servers: a RawServer records each request's raw
 * bytes or answers with a fixed reply, silence, a reset or an endless body, and LoopbackBase
 * serves the cookie and missing-page routes. The tests pin the exact header bytes sent, how
 * received cookies are added to the caller's string, the proxy request, and the empty result every
 * failure gives. One test sets the process-wide default timeout, so the fixture resets it after
 * each test.
 */
#include "web/http_object_request.h"

#include <gtest/gtest.h>

#include <chrono>

#include "web/test_servers.h"
#include "web/web_result.h"

namespace tessaloom {
namespace {

using test::HttpReply;
using test::LoopbackBase;
using test::RawServer;

// The Accept line every request carries; the byte-for-byte expectations below splice it in between
// Referer and Accept-Language.
const std::string kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";

// TearDown puts the process-wide default timeout back to 0, so the value of 1 set in
// FailuresGiveEmptyBytes does not carry into later tests.
class HttpObjectRequestTest : public ::testing::Test {
protected:
    void TearDown() override { SetHttpObjectDefaultTimeoutSeconds(0); }
};

TEST_F(HttpObjectRequestTest, SendsItsOwnHeaderSetByteForByte) {
    RawServer server(RawServer::Mode::Reply, HttpReply("", "<root/>"));
    // RawServer listens on its own loopback port, so the Host line expected in every request is
    // built from that port.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string agent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
    const std::string url = server.base() + "/config/logo320.xml";

    // The address alone: a GET that still names the form content type.
    HttpObjectParams plain;
    plain.url = url;
    EXPECT_EQ(HttpObjectRequest(plain), "<root/>");
    // With no referer given, Referer repeats the request's own address, and no Cookie or
    // Content-Length line is sent when those are empty.
    EXPECT_EQ(server.requests().back(),
              "GET /config/logo320.xml HTTP/1.1\r\n" + host + agent + "Referer: " + url + "\r\n" +
                  kAcceptLine +
                  "Accept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n");

    HttpObjectParams post;
    post.url = url;
    post.method = "POST";
    post.postData = "a=1";
    post.cookies = "sid=7";
    post.referer = "http://start.example/";
    EXPECT_EQ(HttpObjectRequest(post), "<root/>");
    // Cookie comes before Content-Length, and Content-Length: 3 is the byte count of the body
    // "a=1".
    EXPECT_EQ(server.requests().back(), "POST /config/logo320.xml HTTP/1.1\r\n" + host + agent +
                                            "Referer: http://start.example/\r\n" + kAcceptLine +
                                            "Accept-Language: zh-cn\r\n"
                                            "Content-Type: application/x-www-form-urlencoded\r\n"
                                            "Cookie: sid=7\r\nContent-Length: 3\r\n\r\na=1");

    // A body does not change the method: a GET with one stays a GET.
    HttpObjectParams getWithBody = plain;
    getWithBody.postData = "a=1";
    EXPECT_EQ(HttpObjectRequest(getWithBody), "<root/>");
    EXPECT_EQ(server.requests().back(), "GET /config/logo320.xml HTTP/1.1\r\n" + host + agent +
                                            "Referer: " + url + "\r\n" + kAcceptLine +
                                            "Accept-Language: zh-cn\r\n"
                                            "Content-Type: application/x-www-form-urlencoded\r\n"
                                            "Content-Length: 3\r\n\r\na=1");

    // Other methods go out as written; one that is not a single token goes nowhere.
    HttpObjectParams put = plain;
    put.method = "PUT";
    EXPECT_EQ(HttpObjectRequest(put), "<root/>");
    EXPECT_EQ(server.requests().back().rfind("PUT /config/logo320.xml HTTP/1.1\r\n", 0), 0u);
    // The connection count is taken before the bad method so that an unchanged count afterwards
    // shows no connection was opened.
    const int connections = server.connections();
    // This method holds spaces and a CRLF, so it would write a second request line; the request
    // must give an empty result without connecting.
    put.method = "GET / HTTP/1.1\r\nX:";
    EXPECT_EQ(HttpObjectRequest(put), "");
    EXPECT_EQ(server.connections(), connections);
}

TEST_F(HttpObjectRequestTest, AppendsReceivedCookiesToWhatTheCallerHolds) {
    std::string cookies = "old=1";
    HttpObjectParams params;
    params.url = LoopbackBase() + "/set-cookies";
    params.receivedCookies = &cookies;
    EXPECT_EQ(HttpObjectRequest(params), "cookies set");
    // Received cookies follow what the caller held, joined by "; ", so "old=1" becomes "old=1;
    // sid=abc123; lang=zh-cn".
    EXPECT_EQ(cookies, "old=1; sid=abc123; lang=zh-cn");

    std::string fresh;
    params.receivedCookies = &fresh;
    EXPECT_EQ(HttpObjectRequest(params), "cookies set");
    // An empty string gets the received cookies with no leading separator.
    EXPECT_EQ(fresh, "sid=abc123; lang=zh-cn");
}

TEST_F(HttpObjectRequestTest, UsesTheProxyWithItsCredentials) {
    RawServer proxy(RawServer::Mode::Reply, HttpReply("", "<root/>"));
    HttpObjectParams params;
    params.url = "http://config.example/logo320.xml";
    params.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    params.proxyUser = "shop";
    params.proxyPassword = "secret";
    EXPECT_EQ(HttpObjectRequest(params), "<root/>");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy sees the absolute address in the request line, the target's Host, and a
    // Proxy-Authorization line made from proxyUser and proxyPassword.
    const std::string seen = proxy.requests().front();
    EXPECT_EQ(seen,
              "GET http://config.example/logo320.xml HTTP/1.1\r\n"
              "Host: config.example\r\n"
              "Proxy-Authorization: Basic c2hvcDpzZWNyZXQ=\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
              "Referer: http://config.example/logo320.xml\r\n" +
                  kAcceptLine +
                  "Accept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
}

TEST_F(HttpObjectRequestTest, FailuresGiveEmptyBytes) {
    std::string cookies = "kept=1";
    HttpObjectParams params;
    params.receivedCookies = &cookies;
    {
        RawServer silent(RawServer::Mode::Silent);
        params.url = silent.base() + "/";
        params.timeoutSeconds = 1;
        // The elapsed time checks that the one-second timeout ends the wait on a server that never
        // answers, well under eight seconds.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HttpObjectRequest(params), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

        // The process default replaces the 15-second phases.
        params.timeoutSeconds = 0;
        SetHttpObjectDefaultTimeoutSeconds(1);
        EXPECT_EQ(HttpObjectRequest(params), "");
    }
    {
        // A broken answer gives nothing, not the part that came.
        RawServer cut(RawServer::Mode::Reply,
                      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
        // The reply promises 100 bytes but sends only the 7 of "partial" before the server closes.
        params.url = cut.base() + "/";
        EXPECT_EQ(HttpObjectRequest(params), "");
    }
    {
        RawServer reset(RawServer::Mode::Reset);
        params.url = reset.base() + "/";
        EXPECT_EQ(HttpObjectRequest(params), "");
    }
    {
        // An answer past its cap is aborted as it arrives and gives nothing.
        RawServer endless(RawServer::Mode::Endless);
        params.url = endless.base() + "/";
        params.maxBodyBytes = kPresetDocumentCap;
        EXPECT_EQ(HttpObjectRequest(params), "");
        // The cap goes back to 0 so that the /missing request below runs uncapped.
        params.maxBodyBytes = 0;
    }
    // Error answers are bodies like any other.
    params.url = LoopbackBase() + "/missing";
    EXPECT_EQ(HttpObjectRequest(params), "no such page");
    // The failed requests and the error page leave the caller's cookies unchanged.
    EXPECT_EQ(cookies, "kept=1");
}

}  // namespace
}  // namespace tessaloom
