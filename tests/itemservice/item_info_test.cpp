/*
 * Exercises FetchItemInfo, which returns the raw answer bytes for one item number, over both the
 * gateway route and the item proxy route. In these tests the proxy route is taken by keys ending
 * in 99, as UsesItemProxy decides. A single sandbox, started once in SetUpTestSuite, serves both
 * routes on one loopback port with four credentials, two of which it answers as failing. The
 * scoped endpoints point at the sandbox until TearDownTestSuite. Answer loads the returned bytes
 * into an XmlDocument so tests can read titles, child counts and error codes by path. Standalone
 * tests cover the fixed field list, proxy selection, the proxy form body, empty credentials and a
 * port where nothing listens.
 */
#include "itemservice/item_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "common/sandbox_fixture.h"
#include "common/scoped_endpoints.h"
#include "support/gbk_text.h"
#include "support/md5.h"
#include "support/xml_document.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

using sandbox::CatalogItem;
using sandbox::SandboxOptions;
using sandbox::SandboxServer;

// The plain credential uses the gateway route; kProxy and kLimitedProxy end in 99 and so take the
// proxy route.
const Credential kGateway{"21000001", "sandboxsecret0001"};
const Credential kProxy{"21000099", "sandboxproxysecret"};
const Credential kLimited{"21000004", "sandboxsecret0004"};
const Credential kLimitedProxy{"21000199", "sandboxproxysecret2"};

// One sandbox for the whole suite, of its own for the limited credentials: gateway and proxy
// on the same loopback port.
class ItemInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SandboxOptions options = testsupport::SandboxDefaults();
        // Sixty catalogue items give SampleItems a pool in which to find one UTF-8 item and one
        // GBK item that both have SKUs.
        options.itemCount = 60;
        options.credentials = {kGateway, kProxy, kLimited, kLimitedProxy};
        // Both limited keys are listed as failing, so each route can be checked for the
        // limited-credential error code.
        options.failingKeys = {kLimited.key, kLimitedProxy.key};
        server_ = testsupport::StartSandbox(options);
        ASSERT_TRUE(server_);
        endpoints_ = std::make_unique<testsupport::ScopedEndpoints>(
            testsupport::SandboxEndpoints(*server_, 0));
        // A 20-second default timeout holds for the whole suite; TearDownTestSuite sets it back to
        // 0.
        WebClient::SetDefaultTimeoutSeconds(20);
    }
    // Teardown undoes SetUpTestSuite in reverse order: timeout, then endpoints, then the server.
    static void TearDownTestSuite() {
        WebClient::SetDefaultTimeoutSeconds(0);
        endpoints_.reset();
        server_.reset();
    }

    // Whatever bytes come back are loaded as they are. Paths that are missing read as empty text,
    // which the error tests rely on.
    static XmlDocument Answer(const std::string& item, const Credential& credential) {
        XmlDocument document;
        document.Load(FetchItemInfo(item, credential));
        return document;
    }

    // One item answered in UTF-8 and one in GBK, both with SKUs.
    static std::vector<const CatalogItem*> SampleItems() {
        // The first item with SKUs of each answer charset is kept. Either pointer can stay null,
        // and callers assert that it is not.
        const CatalogItem* utf8 = nullptr;
        const CatalogItem* gbk = nullptr;
        for (const CatalogItem& item : server_->Catalog().Items()) {
            if (item.skus.empty()) continue;
            if (item.utf8Answer && !utf8) utf8 = &item;
            if (!item.utf8Answer && !gbk) gbk = &item;
        }
        return {utf8, gbk};
    }

    static std::unique_ptr<SandboxServer> server_;
    static std::unique_ptr<testsupport::ScopedEndpoints> endpoints_;
};

std::unique_ptr<SandboxServer> ItemInfoTest::server_;
std::unique_ptr<testsupport::ScopedEndpoints> ItemInfoTest::endpoints_;

TEST(ItemFieldList, IsSentExactlyWithItsTrailingBlank) {
    // The field list is sent verbatim: 411 bytes, starting with the prop_img.url entry and ending
    // with "wireless_desc" plus a blank. Any edit to it breaks this check.
    EXPECT_EQ(kItemFieldList.size(), 411u);
    EXPECT_EQ(kItemFieldList.substr(0, 13), "prop_img.url,");
    EXPECT_EQ(kItemFieldList.substr(kItemFieldList.size() - 14), "wireless_desc ");
}

TEST(ItemProxy, KeyEndingIn99SelectsTheProxy) {
    // Only the last two characters count: "199" is a proxy key, while "9", "990" and "" are not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"21000099", true},  {"99", true}, {"199", true},  {"9", false},
        {"21000009", false}, {"", false},  {"990", false}, {"21000019", false}};
    for (const auto& [key, proxy] : cases) EXPECT_EQ(UsesItemProxy(key), proxy) << key;
}

TEST(ItemProxy, BodyCarriesTheLowerCaseDigestOfNumberAndSecret) {
    Credential credential{"x99", "s3cret"};
    // The body is "_id=" plus the encoded number, then "&m=" plus the lower-case MD5 hex of the
    // raw number followed by the secret.
    EXPECT_EQ(ItemProxyBody("12903878803", credential),
              "_id=12903878803&m=" + Md5Hex("12903878803s3cret"));
    // With an empty number the digest covers the secret alone.
    EXPECT_EQ(ItemProxyBody("", credential), "_id=&m=" + Md5Hex("s3cret"));
    // The digest covers the number as given; the body cannot gain a form key.
    EXPECT_EQ(ItemProxyBody("1&m=0", credential), "_id=1%26m%3D0&m=" + Md5Hex("1&m=0s3cret"));
}

TEST_F(ItemInfoTest, BothRoutesAnswerTheCatalogueItem) {
    for (const CatalogItem* item : SampleItems()) {
        ASSERT_NE(item, nullptr);
        // The same item must give the same fields through both routes, for both the UTF-8 and the
        // GBK item.
        for (const Credential& credential : {kGateway, kProxy}) {
            XmlDocument answer = Answer(item->id, credential);
            SCOPED_TRACE(credential.key + " " + item->id);
            // An empty "msg" under the first element means the answer is not an error.
            EXPECT_EQ(answer.GetText("@1/msg"), "");
            EXPECT_EQ(answer.GetText("item_get_response/item/title"), item->title);
            EXPECT_EQ(answer.GetText("item_get_response/item/price"), item->price);
            EXPECT_EQ(answer.GetText("item_get_response/item/location/city"), item->city);
            EXPECT_EQ(answer.GetText("item_get_response/item/desc"), item->desc);
            // Child paths use "@N" with N counted from 1, so "@" plus the SKU count is the last
            // SKU, which is compared with skus.back().
            int skus = answer.GetChildCount("item_get_response/item/skus");
            ASSERT_EQ(skus, static_cast<int>(item->skus.size()));
            EXPECT_EQ(answer.GetText("item_get_response/item/skus/@" + std::to_string(skus) +
                                     "/properties"),
                      item->skus.back().properties);
            EXPECT_EQ(answer.GetChildCount("item_get_response/item/item_imgs"),
                      static_cast<int>(item->itemImgs.size()));
            EXPECT_EQ(answer.GetText("item_get_response/item/item_imgs/@1/url"),
                      item->itemImgs.front().url);
        }
    }
}

TEST_F(ItemInfoTest, ErrorAnswersCarryCodeAndMessage) {
    const std::string known = server_->Catalog().Items().front().id;
    struct Case {
        const char* what;
        std::string item;
        Credential credential;
        std::string code;
    };
    // Cases cover a wrong secret, an unknown key, an unknown item, a limited credential and an
    // empty number, on either route, each with its expected platform code.
    const std::vector<Case> cases = {
        {"gateway, wrong secret", known, {kGateway.key, "wrong"}, "25"},
        {"proxy, wrong secret (digest mismatch)", known, {kProxy.key, "wrong"}, "25"},
        {"gateway, unknown key", known, {"31000001", "whatever"}, "29"},
        {"gateway, unknown item", "10000000001", kGateway, "520"},
        {"proxy, unknown item", "10000000001", kProxy, "520"},
        {"gateway, limited credential", known, kLimited, "7"},
        {"proxy, limited credential", known, kLimitedProxy, "7"},
        {"gateway, empty item number", "", kGateway, "40"},
    };
    for (const Case& c : cases) {
        XmlDocument answer = Answer(c.item, c.credential);
        EXPECT_EQ(answer.GetText("error_response/code"), c.code) << c.what;
        // Every error answer must carry a non-empty message, and none may carry an item title.
        EXPECT_NE(answer.GetText("@1/msg"), "") << c.what;
        EXPECT_EQ(answer.GetText("item_get_response/item/title"), "") << c.what;
    }
}

TEST_F(ItemInfoTest, UnsafeItemNumbersReachTheServiceAsOneValue) {
    // The signature is accepted (no code 25) and the number arrives whole, so the platform
    // refuses it as an argument instead of reading a second "fields".
    for (const std::string item : {"1&fields=x", "12 34", "1+1", "1%26x"}) {
        XmlDocument gateway = Answer(item, kGateway);
        EXPECT_EQ(gateway.GetText("error_response/code"), "41") << item;
        XmlDocument proxy = Answer(item, kProxy);
        EXPECT_EQ(proxy.GetText("error_response/code"), "41") << item;
    }
}

TEST_F(ItemInfoTest, EmptyKeyOrSecretGivesEmptyBytes) {
    const std::string known = server_->Catalog().Items().front().id;
    // An empty key or an empty secret gives empty bytes on the gateway route.
    EXPECT_EQ(FetchItemInfo(known, {"", kGateway.secret}), "");
    EXPECT_EQ(FetchItemInfo(known, {kGateway.key, ""}), "");
}

TEST(ItemInfoUnreachable, FailedRequestGivesEmptyBytes) {
    // Bind a port and release it, so that nothing listens there.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The zero-filled address leaves the port 0, so bind takes any free loopback port, and
    // getsockname then reads which port it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int port = ntohs(address.sin_port);
    // Closing the socket leaves that port with no listener, so the connection is refused instead
    // of left waiting.
    close(probe);
    // A 5-second timeout bounds both fetches. Gateway and proxy hosts are both pointed at the dead
    // port so either route fails.
    WebClient::SetDefaultTimeoutSeconds(5);
    Endpoints endpoints = CurrentEndpoints();
    endpoints.gatewayHost = endpoints.proxyHost = "127.0.0.1:" + std::to_string(port);
    const testsupport::ScopedEndpoints scoped(endpoints);
    EXPECT_EQ(FetchItemInfo("12903878803", kGateway), "");
    EXPECT_EQ(FetchItemInfo("12903878803", kProxy), "");
    // Sets the suite-wide default back to 0 for any later test.
    WebClient::SetDefaultTimeoutSeconds(0);
}

}  // namespace
}  // namespace tessaloom
