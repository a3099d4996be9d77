#include "web/cookie_store.h"

#include <gtest/gtest.h>

#include <string>

#include "test_servers.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

std::string SetCookieLines(int first, int count, std::size_t valueBytes) {
    std::string block = "HTTP/1.1 200 OK\r\n";
    for (int i = first; i < first + count; ++i) {
        block += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(valueBytes, 'v') +
                 "; Path=/\r\n";
    }
    return block + "\r\n";
}

int CookieCount(const std::string& text) {
    if (text.empty()) return 0;
    int count = 1;
    for (std::size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2)) {
        ++count;
    }
    return count;
}

TEST(CookieStore, KeepsAtMostFiftyCookiesPerHostTheNewest) {
    CookieStore store;
    store.StoreFromHeaders("shop.example", SetCookieLines(1, 80, 10));
    const std::string text = store.CookieText("shop.example");
    EXPECT_EQ(CookieCount(text), static_cast<int>(CookieStore::kCookiesPerHost));
    EXPECT_EQ(text.find("c30="), std::string::npos);  // the oldest went
    EXPECT_EQ(text.rfind("c31=", 0), 0u);
    EXPECT_NE(text.find("c80="), std::string::npos);
    // Replacing or removing a kept cookie pushes nothing out.
    store.StoreFromHeaders("shop.example", "Set-Cookie: c31=new\r\nSet-Cookie: c32=\r\n");
    const std::string after = store.CookieText("shop.example");
    EXPECT_EQ(CookieCount(after), 49);
    EXPECT_EQ(after.rfind("c31=new; c33=", 0), 0u);
    // Another host has a count of its own.
    store.StoreFromHeaders("other.example", SetCookieLines(1, 3, 10));
    EXPECT_EQ(CookieCount(store.CookieText("other.example")), 3);
}

// Two thousand picture hosts setting two cookies each: the store keeps three thousand, the
// oldest gone first, whichever host they came from.
TEST(CookieStore, KeepsAtMostThreeThousandInAllTheOldestGoingFirst) {
    CookieStore store;
    auto host = [](int i) { return "img" + std::to_string(i) + ".example"; };
    for (int i = 1; i <= 2000; ++i) store.StoreFromHeaders(host(i), SetCookieLines(1, 2, 100));
    EXPECT_EQ(store.Count(), CookieStore::kCookiesInAll);
    int hostsWithCookies = 0;
    for (int i = 1; i <= 2000; ++i) {
        const int count = CookieCount(store.CookieText(host(i)));
        EXPECT_EQ(count, i <= 500 ? 0 : 2) << host(i);
        hostsWithCookies += count > 0;
    }
    EXPECT_EQ(hostsWithCookies, 1500);
    // A replaced value keeps its cookie's age; a removed cookie makes room.
    store.StoreFromHeaders(host(501), "Set-Cookie: c1=again\r\n");
    store.StoreFromHeaders(host(2000), "Set-Cookie: c1=\r\nSet-Cookie: c2=\r\n");
    store.StoreFromHeaders("new.example", SetCookieLines(1, 3, 10));
    EXPECT_EQ(store.Count(), CookieStore::kCookiesInAll);
    EXPECT_EQ(store.CookieText(host(501)), "c2=" + std::string(100, 'v'));
    EXPECT_EQ(CookieCount(store.CookieText(host(502))), 2);
    EXPECT_EQ(CookieCount(store.CookieText("new.example")), 3);
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
}

TEST(CookieStore, DropsACookieOverFourKilobytes) {
    CookieStore store;
    const std::size_t name = 2;  // "c1"
    struct Case {
        std::size_t valueBytes;
        bool kept;
    } cases[] = {
        {CookieStore::kCookieBytes - name, true},
        {CookieStore::kCookieBytes - name + 1, false},
        {1 << 20, false},
    };
    for (const Case& c : cases) {
        store.Clear();
        store.StoreFromHeaders("h", SetCookieLines(1, 1, c.valueBytes));
        EXPECT_EQ(!store.CookieText("h").empty(), c.kept) << c.valueBytes;
    }
    // A stored cookie is not replaced by one that is too large: it stays as it was.
    store.Clear();
    store.StoreFromHeaders("h", "Set-Cookie: c1=small\r\n");
    store.StoreFromHeaders("h", SetCookieLines(1, 1, 5000));
    EXPECT_EQ(store.CookieText("h"), "c1=small");
}

TEST(CookieStore, AFloodOfCookiesNeverFailsTheNextRequest) {
    WebClient::ClearCookieStore();
    // 200 cookies of 100 bytes would make a Cookie line of 20 KB, more than the server takes.
    WebRequest flood;
    flood.url = test::LoopbackBase() + "/cookie-flood?count=200&size=100";
    flood.timeoutSeconds = 10;
    EXPECT_EQ(WebClient::Fetch(flood), "flooded");
    WebRequest echo;
    echo.url = test::LoopbackBase() + "/cookie-echo";
    echo.timeoutSeconds = 10;
    const WebResult result = WebClient::Exchange(echo);
    EXPECT_EQ(result.fault, WebFault::None);
    EXPECT_EQ(CookieCount(result.body), static_cast<int>(CookieStore::kCookiesPerHost));
    EXPECT_EQ(result.status, 200);
    EXPECT_NE(result.body.find("k199="), std::string::npos);
    WebClient::ClearCookieStore();
}

}  // namespace
}  // namespace tessaloom
