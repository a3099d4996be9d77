#include "web/cookie_store.h"

#include <gtest/gtest.h>

#include <string>

#include "web/test_servers.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

// The loopback server under another name: libcurl takes every name under "localhost" for the
// loopback address, so each name is a host of its own for the cookies.
std::string Base(const std::string& host) {
    return "http://" + host + ":" + std::to_string(test::LoopbackPort());
}

std::string Get(const std::string& url) {
    WebRequest request;
    request.url = url;
    request.timeoutSeconds = 10;
    return WebClient::Fetch(request);
}

// Asks `host` to set the cookies, each a Set-Cookie value.
void SetCookies(const std::string& host, const std::string& path,
                std::initializer_list<std::string> cookies) {
    std::string url = Base(host) + path + "?";
    for (const std::string& cookie : cookies) url += "c=" + test::QueryValue(cookie) + "&";
    ASSERT_EQ(Get(url), "set") << url;
}

void Flood(const std::string& host, int from, int count, std::size_t size) {
    ASSERT_EQ(Get(Base(host) + "/cookie-flood?count=" + std::to_string(count) +
                  "&size=" + std::to_string(size) + "&from=" + std::to_string(from)),
              "flooded");
}

int CookieCount(const std::string& text) {
    if (text.empty()) return 0;
    int count = 1;
    for (std::size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2)) {
        ++count;
    }
    return count;
}

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override { WebClient::ClearCookieStore(); }
    void TearDown() override { WebClient::ClearCookieStore(); }
};

// What the engine keeps and sends, case by case: each row sets cookies from one host and asks
// for the Cookie line from another address.
TEST_F(CookieStoreTest, HonoursDomainPathExpiryAndSecure) {
    struct Case {
        const char* name;
        const char* setter;  // host, below localhost
        std::initializer_list<std::string> cookies;
        std::string asked;  // an address on the server
        const char* line;   // the Cookie line it gets
    };
    const std::string later = "Expires=Wed, 01 Jan 2070 00:00:00 GMT";
    const std::string past = "Expires=Thu, 01 Jan 1970 00:00:01 GMT";
    const Case cases[] = {
        {"host-only stays with its host",
         "a.shop.localhost",
         {"h=1; Path=/"},
         Base("b.shop.localhost") + "/cookie-echo",
         ""},
        {"domain reaches the sibling",
         "a.shop.localhost",
         {"h=1; Path=/", "d=2; Domain=shop.localhost; Path=/"},
         Base("b.shop.localhost") + "/cookie-echo",
         "d=2"},
        {"domain of another site refused",
         "a.shop.localhost",
         {"x=1; Domain=other.localhost"},
         Base("b.other.localhost") + "/cookie-echo",
         ""},
        {"path below",
         "a.shop.localhost",
         {"p=1; Path=/only"},
         Base("a.shop.localhost") + "/only/cookie-echo",
         "p=1"},
        {"path elsewhere",
         "a.shop.localhost",
         {"p=1; Path=/only"},
         Base("a.shop.localhost") + "/cookie-echo",
         ""},
        {"expiry ahead",
         "a.shop.localhost",
         {"e=1; Path=/; " + later},
         Base("a.shop.localhost") + "/cookie-echo",
         "e=1"},
        {"expired removes",
         "a.shop.localhost",
         {"e=1; Path=/", "e=1; Path=/; " + past},
         Base("a.shop.localhost") + "/cookie-echo",
         ""},
        {"max-age 0 removes",
         "a.shop.localhost",
         {"m=1; Path=/", "m=1; Path=/; Max-Age=0"},
         Base("a.shop.localhost") + "/cookie-echo",
         ""},
        // Set over plain HTTP by a host that is not the loopback address itself.
        {"secure not from plain http",
         "a.shop.localhost",
         {"s=1; Path=/; Secure", "t=2; Path=/"},
         Base("a.shop.localhost") + "/cookie-echo",
         "t=2"},
        {"a name and value of 4 KB",
         "a.shop.localhost",
         {"k=" + std::string(CookieStore::kCookieBytes - 2, 'v') + "; Path=/"},
         Base("a.shop.localhost") + "/cookie-echo",
         nullptr},  // (checked below: the cookie whole)
        {"over 4 KB not kept",
         "a.shop.localhost",
         {"k=" + std::string(CookieStore::kCookieBytes - 1, 'v') + "; Path=/"},
         Base("a.shop.localhost") + "/cookie-echo",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebClient::ClearCookieStore();
        for (const std::string& cookie : c.cookies) SetCookies(c.setter, "/set", {cookie});
        const std::string line = Get(c.asked);
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line);
        } else {
            EXPECT_EQ(line, "k=" + std::string(CookieStore::kCookieBytes - 2, 'v'));
        }
    }
    // A cookie too large leaves the one it would replace as it was.
    WebClient::ClearCookieStore();
    SetCookies("a.shop.localhost", "/set", {"k=small; Path=/"});
    SetCookies("a.shop.localhost", "/set",
               {"k=" + std::string(CookieStore::kCookieBytes, 'v') + "; Path=/"});
    EXPECT_EQ(Get(Base("a.shop.localhost") + "/cookie-echo"), "k=small");
}

// A domain past 50 cookies keeps its newest; another domain has a count of its own.
TEST_F(CookieStoreTest, KeepsAtMostFiftyCookiesPerHostTheNewest) {
    Flood("one.localhost", 0, 30, 10);
    Flood("one.localhost", 30, 30, 10);
    const std::string line = Get(Base("one.localhost") + "/cookie-echo");
    EXPECT_EQ(CookieCount(line), static_cast<int>(CookieStore::kCookiesPerHostKept)) << line;
    EXPECT_EQ(line.find("k19="), std::string::npos) << line;  // the oldest went
    EXPECT_NE(line.find("k20="), std::string::npos) << line;
    EXPECT_NE(line.find("k59="), std::string::npos) << line;
    // Up to the bound nothing goes.
    Flood("two.localhost", 0, 50, 10);
    EXPECT_EQ(CookieCount(Get(Base("two.localhost") + "/cookie-echo")),
              static_cast<int>(CookieStore::kCookiesPerHost));
    EXPECT_EQ(CookieCount(Get(Base("one.localhost") + "/cookie-echo")),
              static_cast<int>(CookieStore::kCookiesPerHostKept));
}

// Eighty picture hosts setting forty cookies each: the store keeps at most three thousand, the
// oldest gone first, whichever host they came from; a replaced value keeps its cookie's age.
TEST_F(CookieStoreTest, KeepsAtMostThreeThousandInAllTheOldestGoingFirst) {
    constexpr int kHosts = 80;
    constexpr int kEach = 40;
    auto host = [](int i) { return "img" + std::to_string(i) + ".localhost"; };
    for (int i = 1; i <= kHosts; ++i) {
        Flood(host(i), 0, kEach, 20);
        if (i == 1) Flood(host(1), 0, 1, 30);  // replaced: still as old as the first
    }
    const std::size_t held = CookieStore::Shared().Count();
    EXPECT_LE(held, CookieStore::kCookiesInAll);
    EXPECT_GE(held, CookieStore::kCookiesInAllKept);
    int seen = 0;
    bool goneBeforeKept = true;
    bool kept = false;
    for (int i = 1; i <= kHosts; ++i) {
        const int count = CookieCount(Get(Base(host(i)) + "/cookie-echo"));
        seen += count;
        if (count == kEach) kept = true;
        if (kept && count < kEach) goneBeforeKept = false;
    }
    EXPECT_EQ(static_cast<std::size_t>(seen), held);
    EXPECT_TRUE(goneBeforeKept);  // every host that lost cookies came before those that kept all
    EXPECT_EQ(CookieCount(Get(Base(host(1)) + "/cookie-echo")), 0);
    EXPECT_EQ(CookieCount(Get(Base(host(kHosts)) + "/cookie-echo")), kEach);
    WebClient::ClearCookieStore();
    EXPECT_EQ(CookieStore::Shared().Count(), 0u);
}

TEST_F(CookieStoreTest, AFloodOfCookiesNeverFailsTheNextRequest) {
    // 200 cookies of 100 bytes would make a Cookie line of 20 KB, more than the server takes;
    // libcurl takes 50 from one answer.
    Flood("127.0.0.1", 0, 200, 100);
    WebRequest echo;
    echo.url = test::LoopbackBase() + "/cookie-echo";
    echo.timeoutSeconds = 10;
    const WebResult result = WebClient::Exchange(echo);
    EXPECT_EQ(result.fault, WebFault::None);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(CookieCount(result.body), static_cast<int>(CookieStore::kCookiesPerHost));
    EXPECT_NE(result.body.find("k49="), std::string::npos);
}

}  // namespace
}  // namespace tessaloom
