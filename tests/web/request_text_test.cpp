#include "web/request_text.h"

#include <gtest/gtest.h>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

struct SplitCase {
    const char* url;
    const char* host;
    int port;
    const char* path;
    bool valid;
};

TEST(SplitAddress, ReadsTheAddressAsLibcurlDoes) {
    const SplitCase cases[] = {
        {"http://shop.example/item.htm?id=1", "shop.example", 80, "/item.htm?id=1", true},
        {"http://shop.example:8080/a/b", "shop.example", 8080, "/a/b", true},
        {"http://shop.example", "shop.example", 80, "/", true},
        {"http://shop.example:81", "shop.example", 81, "/", true},
        {"http://SHOP.Example/Item.HTM", "shop.example", 80, "/Item.HTM", true},
        {"shop.example/list", "shop.example", 80, "/list", true},  // no scheme: http
        {"https://shop.example/", "shop.example", 443, "/", true},
        {"https://shop.example:8443/a?b", "shop.example", 8443, "/a?b", true},
        // A query without a path, an IPv6 address, a log-on before the host (never sent).
        {"http://shop.example?q=1", "shop.example", 80, "/?q=1", true},
        {"http://[::1]:8080/a", "[::1]", 8080, "/a", true},
        {"http://[::1]/", "[::1]", 80, "/", true},
        {"http://user@evil.example/", "evil.example", 80, "/", true},
        {"http://shop.example:secret@evil.example/p", "evil.example", 80, "/p", true},
        // A colon without a port is the default port, and a third slash is read past, as
        // browsers read them.
        {"http:///shop.example/a", "shop.example", 80, "/a", true},
        {"http://shop.example:/", "shop.example", 80, "/", true},
        // The path as written (dot segments too); the fragment never goes out.
        {"http://shop.example/a/../b#top", "shop.example", 80, "/a/../b", true},
        // The query stays with the path even when it holds another address.
        {"http://a.example/r?to=http://b.example/", "a.example", 80, "/r?to=http://b.example/",
         true},
        // Blanks and control bytes are escaped as on the wire.
        {"http://shop.example/a b?q=\r\n", "shop.example", 80, "/a%20b?q=%0D%0A", true},
        // Only "http://" and "https://" in lower case are schemes.
        {"HTTP://shop.example/", "", 0, "", false},
        {"HTTPS://shop.example/", "", 0, "", false},
        {"ftp://shop.example/", "", 0, "", false},
        {"file:///etc/passwd", "", 0, "", false},
        {"http://shop.example:99999/", "", 0, "", false},
        {"http://shop.example:80x/", "", 0, "", false},
        {"http://:80/", "", 0, "", false},
        {"http://[::1/", "", 0, "", false},
        {"http://sh\xB5op.example/", "", 0, "", false},  // no GBK in a host name
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.url);
        const AddressParts parts = SplitAddress(c.url);
        EXPECT_EQ(parts.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(parts.host, c.host);
            EXPECT_EQ(parts.port, c.port);
            EXPECT_EQ(parts.path, c.path);
        }
    }
}

TEST(EncodeRequestTarget, EscapesOnlyWhatCannotGoOnTheRequestLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"/item.htm?id=1&x=a%20b", "/item.htm?id=1&x=a%20b"},
        {"/a-b_c.d~e!$&'()*+,;=:@/?", "/a-b_c.d~e!$&'()*+,;=:@/?"},
        {"/a b", "/a%20b"},
        {"/x\r\nX-Injected: 1", "/x%0D%0AX-Injected:%201"},
        {std::string("/t\x01\x7F", 4), "/t%01%7F"},
        {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {Gbk("/宝贝"), "/%B1%A6%B1%B4"},
    };
    for (const auto& [path, wire] : cases) {
        EXPECT_EQ(EncodeRequestTarget(path), wire) << path;
    }
}

TEST(HeaderText, SearchesIgnoreCaseAndValuesCannotBreakLines) {
    EXPECT_TRUE(HasHeader("X: 1\r\naccept: text/html\r\n", "Accept"));
    EXPECT_FALSE(HasHeader("Accept:text/html\r\n", "Accept"));  // the blank is part of it
    EXPECT_FALSE(HasHeader("X-Accept-Language: zh\r\n", "Accept"));
    EXPECT_EQ(HeaderValue("a=1\r\nX-Injected: 2\t"), "a=1X-Injected: 2\t");
    EXPECT_EQ(HeaderLines("A: 1\r\nB: 2\nC: 3\r\r\n"),
              (std::vector<std::string>{"A: 1", "B: 2", "C: 3"}));
}

TEST(ReceivedCookiePairs, KeepsPairsWithAValueFollowedBySemicolon) {
    const std::string block =
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: sid=abc; Path=/\r\n"
        "Set-Cookie: empty=; Path=/\r\n"  // empty value: nothing
        "Set-Cookie: bare=1\r\n"          // no ";": nothing
        "Set-Cookie:  spaced=2 ;path=/\r\n"
        "set-cookie: lower=3; Path=/\r\n"  // the name test is case-sensitive
        "Set-Cookie: sid=again; Path=/\r\n"
        "\r\n";
    EXPECT_EQ(ReceivedCookiePairs(block),
              (std::vector<std::string>{"sid=abc", "spaced=2", "sid=again"}));
    EXPECT_TRUE(ReceivedCookiePairs("HTTP/1.1 200 OK\r\nX-Set-Cookie a=1;\r\n\r\n").empty());

    std::string out = "old=1";
    AppendCookiePairs(out, {"a=2", "b=3"});
    EXPECT_EQ(out, "old=1; a=2; b=3");
    std::string fresh;
    AppendCookiePairs(fresh, {"a=2"});
    EXPECT_EQ(fresh, "a=2");
}

}  // namespace
}  // namespace tessaloom
