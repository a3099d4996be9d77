// The sandbox's own routes and switches: preset document, picture hosts, gateway checks,
// fault injection.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "app/clock.h"
#include "app/credentials.h"
#include "app/text_helpers.h"
#include "item_services.h"
#include "itemservice/gateway_request.h"
#include "sandbox_server.h"
#include "support/gbk_text.h"
#include "support/xml_document.h"

namespace tessaloom {
namespace {

using sandbox::Catalog;
using sandbox::CatalogItem;
using sandbox::SandboxOptions;
using sandbox::SandboxServer;

// Port 0 lets the server pick a free port, which tests read back through Port(). Forty items are
// enough for every route checked here.
SandboxOptions SmallSandbox() {
    SandboxOptions options;
    options.port = 0;
    options.itemCount = 40;
    return options;
}

httplib::Result Get(const SandboxServer& server, const std::string& path) {
    // Each call uses a new loopback client with a 20-second read timeout. The result is false when
    // no answer arrives at all.
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(20, 0);
    return client.Get(path.c_str());
}

// Every byte of the path above 0x7F as %XX, the rest unchanged.
std::string EncodeHighBytes(const std::string& path) {
    std::string out;
    for (char c : path) {
        // The cast matters because char may be signed. Each byte from 0x80 upward is passed alone
        // to PercentEncodeAll.
        if (static_cast<unsigned char>(c) >= 0x80)
            out += PercentEncodeAll(std::string(1, c));
        else
            out += c;
    }
    return out;
}

TEST(Sandbox, PresetDocumentListsTheCredentials) {
    SandboxServer server(SmallSandbox());
    ASSERT_TRUE(server.Start());
    // The preset document is served at this fixed path. LoadCredentialList fills the list and
    // returns how many credentials it read, here 4.
    auto result = Get(server, "/logo320.xml");
    ASSERT_TRUE(result);
    CredentialList list;
    EXPECT_EQ(LoadCredentialList(result->body, list), 4);
    ASSERT_EQ(list.size(), server.Credentials().size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].key, server.Credentials()[i].key);
        EXPECT_EQ(list[i].secret, server.Credentials()[i].secret);
    }
    // The last credential listed is the proxy one, its key ending in 99.
    EXPECT_EQ(list.back().key.substr(list.back().key.size() - 2), "99");
}

TEST(Sandbox, PresetDocumentCarriesAnySecretWhole) {
    // Markup characters and a blank-flanked "=" travel escaped and load back unchanged.
    const std::vector<Credential> credentials = {{"k&1", "s&\"<>x"}, {"k2", "a = b=c"}};
    CredentialList list;
    EXPECT_EQ(LoadCredentialList(sandbox::PresetDocument(credentials), list), 2);
    ASSERT_EQ(list.size(), credentials.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].key, credentials[i].key);
        EXPECT_EQ(list[i].secret, credentials[i].secret);
    }
}

TEST(Sandbox, PicturesAreDeterministicByAddressAndFormat) {
    SandboxServer server(SmallSandbox());
    ASSERT_TRUE(server.Start());
    // The first three prefixes are the well-known starts of JPEG, PNG and GIF files, chosen by the
    // extension. Only the prefix and a size of at least 200 bytes are checked.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/pic/main/1_1.jpg", std::string("\xFF\xD8", 2)},
        {"/pic/main/1_1.png", "\x89PNG"},
        {"/pic/desc/1_1.gif", "GIF89a"},
        {"/pic/prop/1_1.dat", "\x7F"},
    };
    for (const auto& [path, start] : cases) {
        auto first = Get(server, path);
        auto second = Get(server, path);
        ASSERT_TRUE(first && second) << path;
        EXPECT_EQ(first->status, 200);
        EXPECT_EQ(first->body.substr(0, start.size()), start) << path;
        EXPECT_GE(first->body.size(), 200u);
        EXPECT_EQ(first->body, second->body) << path;
    }
    EXPECT_NE(Get(server, "/pic/main/1_2.jpg")->body, Get(server, "/pic/main/1_1.jpg")->body);
    auto missing = Get(server, "/pic/missing/1_1.jpg");
    ASSERT_TRUE(missing);
    // An unknown picture kind answers 404 with an empty body.
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "");
}

TEST(Sandbox, ChinesePictureAddressesAreServedInTheirGbkForm) {
    SandboxServer server(SmallSandbox());
    ASSERT_TRUE(server.Start());
    // Find a description picture whose address holds Chinese characters.
    const std::string marker = Gbk("细节图");
    std::string path;
    for (const CatalogItem& item : server.Catalog().Items()) {
        std::size_t at = item.desc.find(marker);
        if (at == std::string::npos) continue;
        // The picture address is taken from the last base address before the marker up to the next
        // "&quot;", because addresses in a description sit inside escaped quotes.
        std::size_t start = item.desc.rfind(server.BaseAddress(), at);
        std::size_t end = item.desc.find("&quot;", at);
        start += server.BaseAddress().size();
        path = item.desc.substr(start, end - start);
        break;
    }
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(server.Catalog().HasGbkPicturePath(path));
    // The GBK bytes, percent-encoded, reach the picture; the same name re-encoded as UTF-8 gets
    // 404, so the server matches bytes rather than characters.
    auto gbk = Get(server, EncodeHighBytes(path));
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->status, 200);
    EXPECT_EQ(gbk->body.substr(0, 2), "\xFF\xD8");
    auto utf8 = Get(server, EncodeHighBytes(GbkToUtf8(path)));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->status, 404);
}

TEST(Sandbox, CatalogueIsDeterministicAndIndexed) {
    // The same seed gives the same catalogue item by item, while seed 8 gives a different first
    // id. The third argument is the base address for pictures.
    Catalog a = Catalog::Generate(7, 300, "http://127.0.0.1:1");
    Catalog b = Catalog::Generate(7, 300, "http://127.0.0.1:1");
    Catalog c = Catalog::Generate(8, 300, "http://127.0.0.1:1");
    ASSERT_EQ(a.Items().size(), 300u);
    std::size_t shopItems = 0;
    bool anyUtf8 = false, anyGbk = false, anyFood = false, anyAmp = false;
    for (std::size_t i = 0; i < a.Items().size(); ++i) {
        const CatalogItem& item = a.Items()[i];
        EXPECT_EQ(item.id, b.Items()[i].id);
        EXPECT_EQ(item.desc, b.Items()[i].desc);
        // Find returns a pointer into Items(), and FindShop has to know every item's shop host.
        EXPECT_EQ(a.Find(item.id), &item);
        EXPECT_NE(a.FindShop(item.shopHost), nullptr);
        EXPECT_FALSE(item.itemImgs.empty());
        anyUtf8 |= item.utf8Answer;
        anyGbk |= !item.utf8Answer;
        anyFood |= !item.foodSecurity.empty();
        // Some description must hold the double-escaped "&amp;amp;".
        anyAmp |= item.desc.find("&amp;amp;") != std::string::npos;
    }
    EXPECT_TRUE(anyUtf8 && anyGbk && anyFood && anyAmp);
    // The shops' item lists together must add up to the 300 items.
    for (const auto& shop : a.Shops()) shopItems += a.ItemsOf(shop.host).size();
    EXPECT_EQ(shopItems, 300u);
    EXPECT_NE(a.Items()[0].id, c.Items()[0].id);
    EXPECT_EQ(a.Find("1"), nullptr);
}

TEST(Sandbox, GatewayRefusesStaleOrMalformedTimestamps) {
    // The gateway judges timestamps against this fixed clock, so the boundary cases below are
    // exact.
    FixedClock clock({2026, 3, 1, 9, 5, 3, 0});
    SetClockForTesting(&clock);
    Catalog catalog = Catalog::Generate(1, 5, "http://127.0.0.1:1");
    std::vector<Credential> credentials = {{"21000001", "s"}};
    std::vector<std::string> failing;
    // The context's 600 is the tolerance the calls probe: ten minutes after the clock is accepted,
    // one second more gives code 31.
    sandbox::ServiceContext context{catalog, credentials, failing, 600, 1};
    auto call = [&](const std::string& timestamp) {
        sandbox::ParamList params = {{"app_key", "21000001"},
                                     {"fields", "title"},
                                     {"format", "xml"},
                                     {"method", "taobao.item.get"},
                                     {"num_iid", catalog.Items()[0].id},
                                     {"sign_method", "md5"},
                                     {"timestamp", timestamp},
                                     {"v", "2.0"}};
        // The signature is computed over the eight pairs before "sign" is appended, so the sign
        // pair never signs itself. AnswerGateway is called directly, without HTTP.
        params.emplace_back("sign", sandbox::PlatformSignature(params, "s"));
        XmlDocument answer;
        answer.Load(sandbox::AnswerGateway(params, context));
        return answer.GetText("error_response/code");
    };
    EXPECT_EQ(call("2026-03-01 09:05:03"), "");
    EXPECT_EQ(call("2026-03-01 09:15:03"), "");    // at the tolerance
    EXPECT_EQ(call("2026-03-01 09:15:04"), "31");  // beyond it
    EXPECT_EQ(call("2026-02-28 09:05:03"), "31");
    // Timestamps without leading zeros or with a 'T' separator are refused with the same code as
    // stale ones.
    EXPECT_EQ(call("2026-3-1 9:5:3"), "31");  // leading zeros are required
    EXPECT_EQ(call("2026-03-01T09:05:03"), "31");
    SetClockForTesting(nullptr);
}

TEST(Sandbox, FaultsFollowTheOptions) {
    struct Case {
        const char* what;
        // A pointer to a member lets one loop set each fault share in turn.
        double SandboxOptions::*share;
    };
    const std::vector<Case> cases = {{"error", &SandboxOptions::errorShare},
                                     {"drop", &SandboxOptions::dropShare},
                                     {"garbage", &SandboxOptions::garbageShare},
                                     {"hang", &SandboxOptions::hangShare}};
    for (const Case& c : cases) {
        SandboxOptions options = SmallSandbox();
        // A share of 1.0 makes every faultable request fault.
        options.*(c.share) = 1.0;
        options.hangLimitSeconds = 0;  // a hanging request is released at once
        SandboxServer server(options);
        ASSERT_TRUE(server.Start());
        auto gateway = Get(server, "/router/rest?method=taobao.item.get");
        auto picture = Get(server, "/pic/main/1_1.jpg");
        // The preset document route is exempt from faults, so it answers 200 in every case.
        auto preset = Get(server, "/logo320.xml");  // never faulty
        ASSERT_TRUE(preset) << c.what;
        EXPECT_EQ(preset->status, 200) << c.what;
        std::string what = c.what;
        // Error: the gateway answers code 520 and pictures answer 404. Drop: neither answer
        // arrives as a 200 with a body. Garbage: the gateway body has no error message and the
        // picture lacks the JPEG start. Hang: with the limit at 0 the gateway answers 504 and the
        // picture body is empty.
        if (what == "error") {
            ASSERT_TRUE(gateway && picture);
            XmlDocument answer;
            answer.Load(gateway->body);
            EXPECT_EQ(answer.GetText("error_response/code"), "520");
            EXPECT_EQ(picture->status, 404);
        } else if (what == "drop") {
            EXPECT_FALSE(gateway && gateway->status == 200 && !gateway->body.empty());
            EXPECT_FALSE(picture && picture->status == 200 && !picture->body.empty());
        } else if (what == "garbage") {
            ASSERT_TRUE(gateway && picture);
            XmlDocument answer;
            answer.Load(gateway->body);
            EXPECT_EQ(answer.GetText("@1/msg"), "");
            EXPECT_NE(picture->body.substr(0, 2), "\xFF\xD8");
        } else {
            ASSERT_TRUE(gateway && picture);
            EXPECT_EQ(gateway->status, 504);
            EXPECT_EQ(picture->body, "");
        }
    }
}

TEST(Sandbox, StopReleasesAHangingRequest) {
    SandboxOptions options = SmallSandbox();
    options.hangShare = 1.0;
    SandboxServer server(options);
    ASSERT_TRUE(server.Start());
    // Starts true so that only a missing or non-200 answer from the client thread clears it.
    bool answered = true;
    std::thread client([&] {
        auto result = Get(server, "/pic/main/1_1.jpg");
        answered = result && result->status == 200;
    });
    while (server.RequestCount() == 0) std::this_thread::yield();
    server.Stop();
    client.join();
    EXPECT_FALSE(answered);
}

// Clients whose requests hang until the sandbox stops, each on a connection of its own; returns
// once `expected` of them are being served or every client is in (whichever the server allows).
struct HangingClients {
    HangingClients(const SandboxServer& server, int count, const std::vector<std::string>& hosts) {
        for (int i = 0; i < count; ++i) {
            // Each client runs on its own thread with its own httplib::Client, so each has its own
            // connection. hosts is copied into the lambda, and the Host header cycles through the
            // names by index.
            clients.emplace_back([&server, i, hosts] {
                httplib::Client client("127.0.0.1", server.Port());
                client.set_read_timeout(60, 0);
                httplib::Headers headers{
                    {"Host", hosts[static_cast<std::size_t>(i) % hosts.size()] + ":" +
                                 std::to_string(server.Port())}};
                client.Get("/pic/main/1_1.jpg", headers);
            });
        }
    }
    // The joins wait for every hanging request, which ends only when the server stops or the
    // 60-second read timeout runs out. Callers therefore call Stop inside the scope, before this
    // destructor runs.
    ~HangingClients() {
        for (std::thread& client : clients) client.join();
    }
    std::vector<std::thread> clients;
};

// Polls until the condition holds or the bound passes (the bound only keeps a broken server
// from hanging the test).
template <typename Condition>
bool Eventually(Condition condition) {
    // 6000 polls of 5 ms bound the wait at about 30 seconds, and the condition is checked once
    // more after the loop.
    for (int i = 0; i < 6000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

TEST(Sandbox, ServesManyRequestsAtOnceAndCountsThem) {
    SandboxOptions options = SmallSandbox();
    options.hangShare = 1.0;
    SandboxServer server(options);
    ASSERT_TRUE(server.Start());
    {
        // With i % 3 the names split 14, 13 and 13. "B.Localhost" and "b.localhost" together count
        // as one host with 26, so host names are compared without regard to case.
        HangingClients clients(server, 40, {"a.localhost", "B.Localhost", "b.localhost"});
        EXPECT_TRUE(Eventually([&] { return server.ConcurrentRequests().current == 40; }))
            << server.ConcurrentRequests().current;
        EXPECT_EQ(server.ConcurrentRequests(sandbox::RouteClass::Picture).current, 40);
        // No gateway request was made, so the gateway peak stays 0, as it does for a host that was
        // never used.
        EXPECT_EQ(server.ConcurrentRequests(sandbox::RouteClass::Gateway).maximum, 0);
        EXPECT_EQ(server.ConcurrentRequests("a.localhost").current, 14);
        EXPECT_EQ(server.ConcurrentRequests("b.localhost").current, 26);
        EXPECT_EQ(server.ConcurrentRequests("c.localhost").maximum, 0);
        server.Stop();
    }
    // After Stop the current counts fall, but the peaks of 40 and 26 remain.
    EXPECT_EQ(server.ConcurrentRequests().maximum, 40);
    EXPECT_EQ(server.ConcurrentRequests("b.localhost").maximum, 26);
}

TEST(Sandbox, WorkerCountBoundsTheRequestsServedAtOnce) {
    SandboxOptions options = SmallSandbox();
    options.hangShare = 1.0;
    // Three worker threads against six hanging clients: three requests are served and three wait
    // for a thread.
    options.workerThreads = 3;
    SandboxServer server(options);
    ASSERT_TRUE(server.Start());
    {
        HangingClients clients(server, 6, {"127.0.0.1"});
        ASSERT_TRUE(Eventually([&] { return server.ConcurrentRequests().current == 3; }));
        // The other three wait for a thread; none of them is served meanwhile.
        EXPECT_EQ(server.RequestCount(), 3u);
        // The reset happens while three requests are still running, so the peak is at least those
        // three.
        server.ResetConcurrencyMaximum();
        EXPECT_EQ(server.ConcurrentRequests().maximum, 3);
        server.Stop();
    }
    EXPECT_EQ(server.ConcurrentRequests().maximum, 3);
}

TEST(Sandbox, ConcurrencyCountReturnsToZero) {
    SandboxOptions options = SmallSandbox();
    options.dropShare = 0.5;  // answers that break off count as ended too
    SandboxServer server(options);
    ASSERT_TRUE(server.Start());
    for (int i = 0; i < 10; ++i) Get(server, "/pic/main/1_" + std::to_string(i) + ".jpg");
    Get(server, "/logo320.xml");
    // Eventually is needed because the counts can drop only after the client has already received
    // its answer.
    EXPECT_TRUE(Eventually([&] { return server.ConcurrentRequests().current == 0; }));
    EXPECT_EQ(server.ConcurrentRequests(sandbox::RouteClass::Picture).current, 0);
    EXPECT_EQ(server.ConcurrentRequests("127.0.0.1").current, 0);
    EXPECT_GE(server.ConcurrentRequests().maximum, 1);
}

TEST(Sandbox, StopRightAfterStartReturns) {
    SandboxOptions options = SmallSandbox();
    options.itemCount = 3;
    for (int i = 0; i < 20; ++i) {
        // Twenty quick start/stop cycles check that Stop never waits on a server that has just
        // started.
        SandboxServer server(options);
        ASSERT_TRUE(server.Start());
        server.Stop();
    }
    SandboxServer neverStarted(options);
    // Stop on a server that was never started also has to return.
    neverStarted.Stop();
}

}  // namespace
}  // namespace tessaloom
