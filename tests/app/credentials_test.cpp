/*
 * Tests the preset credential loaders. LoadCredentialList reads an XML document and appends one
 * key/secret pair per child of the root, returning how many it appended. LoadPresetInformation
 * fetches "logo320.xml" under the configured base, either over HTTP from a loopback httplib server
 * or from a local folder or file: address. Each failure the tests cover returns 0 and leaves the
 * list as it was.
 */
#include "app/credentials.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/endpoints.h"
#include "common/temp_folder.h"

namespace tessaloom {
namespace {

// The two children have different element names, showing that any child counts. The second has no
// appsecret and closes with an end tag instead of "/>".
const std::string kTwoEntries =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
    "<presets>\r\n"
    "  <entry appkey=\"12345601\" appsecret=\"s3cr3t-one\"/>\r\n"
    "  <other appkey=\"12345602\"></other>\r\n"
    "</presets>\r\n";

TEST(LoadCredentialListTest, OneCredentialPerChildInDocumentOrder) {
    CredentialList list;
    EXPECT_EQ(LoadCredentialList(kTwoEntries, list), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "12345601");
    EXPECT_EQ(list[0].secret, "s3cr3t-one");
    EXPECT_EQ(list[1].key, "12345602");
    EXPECT_EQ(list[1].secret, "");  // a missing attribute gives empty text
}

TEST(LoadCredentialListTest, DocumentsWithoutEntries) {
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"empty body", ""},
        {"not XML", "Service temporarily unavailable"},
        {"mismatched end tag", "<presets><entry appkey=\"1\"></presets>"},
        {"root without children", "<?xml version=\"1.0\"?><presets></presets>"},
        {"empty root", "<presets/>"},
    };
    // Each case starts from a one-entry list, so the test also proves that a failed parse neither
    // appends nor clears.
    for (const Case& c : cases) {
        CredentialList list = {{"kept", "kept"}};
        EXPECT_EQ(LoadCredentialList(c.body, list), 0) << c.name;
        EXPECT_EQ(list.size(), 1u) << c.name;
    }
}

TEST(LoadCredentialListTest, AppendsAndDecodesXmlEscapes) {
    CredentialList list = {{"first", "first"}};
    // Decimal &#62; and hex &#x26; decode to ">" and "&". "&amp;amp;" decodes only once, to
    // "&amp;". The unknown "&bogus;" stays as written.
    const std::string body =
        "<p><e appkey=\"k&amp;1\" appsecret=\"a&lt;b&#62;c&#x26;d&amp;amp;&bogus;\"/></p>";
    EXPECT_EQ(LoadCredentialList(body, list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].key, "k&1");
    EXPECT_EQ(list[1].secret, "a<b>c&d&amp;&bogus;");
}

// A configuration endpoint on the loopback interface.
class PresetServer {
public:
    PresetServer() {
        server_.Get("/conf/logo320.xml",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        // Records the path the loader asked for, so the test can check the file
                        // name it joins to the base.
                        lastPath_ = request.path;
                        response.set_content(kTwoEntries, "text/xml");
                    });
        server_.Get("/empty/logo320.xml", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<presets></presets>", "text/xml");
        });
        // A free port is picked on the loopback address, and Base builds every address from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the accept loop runs would be lost; wait (bounded) for it.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PresetServer() { Stop(); }
    void Stop() {
        // listen_after_bind returns once stop is called, which lets the join finish. Stop may run
        // twice, explicitly and then from the destructor, because the thread is joined only while
        // joinable.
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string Base(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string& LastPath() const { return lastPath_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string lastPath_;
};

Endpoints WithBase(const std::string& base) {
    Endpoints endpoints = DefaultEndpoints();
    endpoints.configBase = base;
    return endpoints;
}

TEST(LoadPresetInformationTest, OverHttp) {
    PresetServer server;
    CredentialList list;
    EXPECT_EQ(LoadPresetInformation(WithBase(server.Base("/conf")), list), 2);
    EXPECT_EQ(server.LastPath(), "/conf/logo320.xml");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].secret, "s3cr3t-one");

    CredentialList none;
    EXPECT_EQ(LoadPresetInformation(WithBase(server.Base("/empty")), none), 0);
    // No handler serves "/missing", so the server answers 404 and the loader still returns 0.
    EXPECT_EQ(LoadPresetInformation(WithBase(server.Base("/missing")), none), 0);  // 404
    // The address is kept before Stop, so the next load aims at the same port, now closed.
    const std::string deadBase = server.Base("/conf");
    server.Stop();
    EXPECT_EQ(LoadPresetInformation(WithBase(deadBase), none), 0);  // unreachable
    EXPECT_TRUE(none.empty());
}

TEST(LoadPresetInformationTest, FromAFolderOrFileAddress) {
    testsupport::TempFolder folder;
    {
        std::ofstream out(folder.File("logo320.xml"), std::ios::binary);
        out << kTwoEntries;
    }
    for (const std::string& base : {folder.Path(), "file://" + folder.Path(),
                                    "file://localhost" + folder.Path(), "file:" + folder.Path()}) {
        CredentialList list;
        EXPECT_EQ(LoadPresetInformation(WithBase(base), list), 2) << base;
    }
    CredentialList none;
    EXPECT_EQ(LoadPresetInformation(WithBase(folder.File("nowhere")), none), 0);
    // A file address that names any host other than localhost loads nothing.
    EXPECT_EQ(LoadPresetInformation(WithBase("file://elsewhere" + folder.Path()), none), 0);
    EXPECT_EQ(LoadPresetInformation(WithBase(""), none), 0);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tessaloom
