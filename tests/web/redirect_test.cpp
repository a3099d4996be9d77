// Every redirect case through every way the program makes a request: an item call (a form
// POST through WebClient::Exchange), a listing page (a GET through WebClient::Fetch), a picture
// of the download pool, and the scripted request. All follow redirects by the same rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/download_pool.h"
#include "web/http_object_request.h"
#include "web/test_servers.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

enum class Path { ItemCall, ListingPage, Picture, Scripted };

struct PathCase {
    Path path;
    const char* name;
    const char* method;  // what it asks with
    bool callerSecrets;  // it can carry cookies of the caller's own (and a log-on line)
};

const PathCase kPaths[] = {
    {Path::ItemCall, "item call", "POST", true},
    {Path::ListingPage, "listing page", "GET", true},
    {Path::Picture, "picture", "GET", false},
    {Path::Scripted, "scripted request", "GET", true},
};

std::string Base(const std::string& host) {
    return "http://" + host + ":" + std::to_string(test::LoopbackPort());
}

// /hop on the host: sets the cookies and redirects to `to` with the status.
std::string Hop(const std::string& host, const std::string& to, int status = 302,
                std::initializer_list<std::string> cookies = {}) {
    std::string url = Base(host) + "/hop?code=" + std::to_string(status);
    for (const std::string& cookie : cookies) url += "&c=" + test::QueryValue(cookie);
    return url + "&to=" + test::QueryValue(to);
}

WebResult Ask(const PathCase& path, const std::string& url) {
    constexpr int kSeconds = 10;
    WebRequest web;
    web.url = url;
    web.timeoutSeconds = kSeconds;
    if (path.callerSecrets) {
        web.cookies = "own=1";
        web.storeCookies = true;
        web.extraHeaders = "Authorization: Basic c2hvcDpzZWNyZXQ=\r\n";
    }
    switch (path.path) {
        case Path::ItemCall:
            web.method = "POST";
            web.postData = "_id=12&m=1";
            return WebClient::Exchange(web);
        case Path::ListingPage: {
            WebResult result;
            result.body = WebClient::Fetch(web);
            return result;
        }
        case Path::Picture: {
            DownloadPool pool;
            DownloadRequest request;
            request.url = url;
            request.timeoutSeconds = kSeconds;
            return pool.FetchAll({request}).front().web;
        }
        case Path::Scripted: {
            HttpObjectParams params;
            params.url = url;
            params.cookies = "own=1";
            params.timeoutSeconds = kSeconds;
            WebResult result;
            params.outcome = &result;
            result.body = HttpObjectRequest(params);
            return result;
        }
    }
    return {};
}

struct RedirectCase {
    const char* name;
    std::string url;
    // The final request as the echo shows it: its first line ("$M" the path's own method),
    // the cookies it carries of the store's (the caller's own join them on the first host),
    // and header names it must not carry. An empty first line: no answer comes, the exchange
    // fails.
    std::string firstLine;
    std::string cookies;
    std::vector<std::string> lacks;
    bool firstHost = false;  // it ends on the host first asked
};

// The Cookie line of an echo; empty when there is none.
std::string CookieLine(const std::string& echo) {
    const std::size_t at = echo.find("\nCookie: ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + 9;
    return echo.substr(from, echo.find('\n', from) - from);
}

class RedirectTest : public ::testing::Test {
protected:
    void SetUp() override { WebClient::ClearCookieStore(); }
    void TearDown() override { WebClient::ClearCookieStore(); }
};

TEST_F(RedirectTest, EveryPathFollowsTheSameRules) {
    const std::string first = "a.shop.localhost";
    const std::string other = "b.shop.localhost";
    const std::vector<std::string> nothingOfTheFirstHost = {"Referer:", "Authorization:"};
    const std::vector<std::string> none;
    const RedirectCase cases[] = {
        {"same host, the hop's cookie on the next", Hop(first, "/hop", 302, {"hop=1; Path=/"}),
         "GET /hop", "hop=1", none, true},
        {"another host gets nothing of the first's",
         Hop(first, Base(other) + "/hop?x=1", 302, {"hop=1; Path=/"}), "GET /hop?x=1", "",
         nothingOfTheFirstHost},
        {"a domain cookie reaches the other host, the host's own does not",
         Hop(first, Base(other) + "/hop", 302, {"d=1; Domain=shop.localhost; Path=/", "h=1"}),
         "GET /hop", "d=1", nothingOfTheFirstHost},
        {"a secure cookie is not taken over plain http",
         Hop(first, "/hop", 302, {"s=1; Secure; Path=/", "p=1; Path=/"}), "GET /hop", "p=1", none,
         true},
        {"back to the first host",
         Hop(first, Hop(other, Base(first) + "/hop?back=1"), 302, {"hop=1; Path=/"}),
         "GET /hop?back=1", "hop=1", none, true},
        {"a protocol-relative address",
         Hop(first, "//" + other + ":" + std::to_string(test::LoopbackPort()) + "/hop"), "GET /hop",
         "", nothingOfTheFirstHost},
        {"a query alone", Hop(first, "?q=1"), "GET /hop?q=1", "", none, true},
        {"303 turns every request into a GET", Hop(first, "/hop", 303), "GET /hop", "", none, true},
        {"307 repeats the request", Hop(first, "/hop", 307), "$M /hop", "", none, true},
        {"308 repeats the request", Hop(first, "/hop", 308), "$M /hop", "", none, true},
        {"ten redirects are followed", Base(first) + "/chain?n=10", "GET /chain?n=0", "", none,
         true},
        {"the eleventh is not", Base(first) + "/chain?n=11", "", "", none},
        {"only to http and https", Hop(first, "ftp://" + first + "/x"), "", "", none},
        {"no file", Hop(first, "file:///etc/passwd"), "", "", none},
    };
    for (const PathCase& path : kPaths) {
        for (const RedirectCase& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            WebClient::ClearCookieStore();
            const WebResult result = Ask(path, c.url);
            if (c.firstLine.empty()) {
                EXPECT_EQ(result.body, "");
                if (path.path != Path::ListingPage) {
                    EXPECT_NE(result.fault, WebFault::None);
                }
                continue;
            }
            std::string line = c.firstLine;
            if (line.rfind("$M", 0) == 0) line = path.method + line.substr(2);
            const std::string& echo = result.body;
            EXPECT_EQ(echo.substr(0, echo.find('\n')), line) << echo;
            for (const std::string& text : c.lacks) {
                EXPECT_EQ(echo.find("\n" + text), std::string::npos) << text << "\n" << echo;
            }
            // The first host's lines go to the first host only.
            if (c.firstHost) {
                EXPECT_NE(echo.find("\nReferer: " + Base(first) + "/"), std::string::npos) << echo;
            }
            std::string cookies = c.cookies;
            if (path.callerSecrets && c.firstHost) cookies += cookies.empty() ? "own=1" : "; own=1";
            EXPECT_EQ(CookieLine(echo), cookies) << echo;
            // A GET promises no body; a repeated POST carries its own.
            const bool post = line.rfind("POST", 0) == 0;
            EXPECT_EQ(echo.find("Content-Length") != std::string::npos, post) << echo;
            if (post) {
                EXPECT_TRUE(echo.ends_with("\n\n_id=12&m=1")) << echo;
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom
