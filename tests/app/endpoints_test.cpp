#include "app/endpoints.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/program_folder.h"
#include "temp_folder.h"
#include "web/http_object_request.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

class EndpointsTest : public ::testing::Test {
protected:
    void TearDown() override { SetProgramFolder(""); }

    void WriteSettings(const std::string& folder, const std::string& text) {
        std::ofstream out(folder + "/endpoints.ini", std::ios::binary);
        out << text;
    }

    testing::TempFolder folder_;
};

TEST_F(EndpointsTest, DefaultsNameTheHostsAndTheProgramFolder) {
    SetProgramFolder(folder_.Path());
    const Endpoints endpoints = DefaultEndpoints();
    EXPECT_EQ(endpoints.configBase, folder_.Path());
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:8800");
    EXPECT_EQ(endpoints.itemHost, "item.taobao.com");
    EXPECT_EQ(endpoints.mallHost, "detail.tmall.com");
    EXPECT_EQ(endpoints.timeoutSeconds, 0);
}

TEST_F(EndpointsTest, SettingsFileOverTheDefaults) {
    Endpoints endpoints = LoadEndpointSettings(folder_.Path());  // no file
    EXPECT_EQ(endpoints.configBase, folder_.Path());
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");

    WriteSettings(folder_.Path(),
                  "[endpoints]\r\nconfig_base=http://127.0.0.1:9000/conf/\r\n"
                  "gateway_host=127.0.0.1:9001\r\nproxy_host=127.0.0.1:9002\r\n"
                  "item_host=127.0.0.1:9003\r\nmall_host=127.0.0.1:9004\r\ntimeout=5\r\n");
    std::string error;
    ASSERT_TRUE(LoadEndpointSettings(folder_.Path(), endpoints, error)) << error;
    EXPECT_EQ(endpoints.configBase, "http://127.0.0.1:9000/conf");
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:9001");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:9002");
    EXPECT_EQ(endpoints.itemHost, "127.0.0.1:9003");
    EXPECT_EQ(endpoints.mallHost, "127.0.0.1:9004");
    EXPECT_EQ(endpoints.timeoutSeconds, 5);
}

TEST_F(EndpointsTest, BadSettingsKeepTheDefaultsAndAreNamed) {
    WriteSettings(folder_.Path(),
                  "[ENDPOINTS]\r\ngateway_host=evil.example/path\r\ntimeout=-3\r\n"
                  "item_host=127.0.0.1:9003\r\n");
    Endpoints endpoints;
    std::string error;
    EXPECT_FALSE(LoadEndpointSettings(folder_.Path(), endpoints, error));
    EXPECT_NE(error.find("gateway_host"), std::string::npos) << error;
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    EXPECT_EQ(endpoints.timeoutSeconds, 0);
    EXPECT_EQ(endpoints.itemHost, "127.0.0.1:9003");  // the good values still apply
}

TEST_F(EndpointsTest, CommandLineOptionsInBothForms) {
    std::vector<std::string> args = {"list.txt",
                                     "--gateway-host",
                                     "127.0.0.1:8080",
                                     "--proxy-host=127.0.0.1:8081",
                                     "-o",
                                     "out.csv",
                                     "--item-host=item.local",
                                     "--mall-host",
                                     "mall.local:81",
                                     "--config-base",
                                     "http://127.0.0.1:8082/",
                                     "--timeout=7",
                                     "--",
                                     "--timeout",
                                     "9"};
    Endpoints endpoints = DefaultEndpoints();
    std::string error;
    ASSERT_TRUE(ApplyEndpointOptions(args, endpoints, error)) << error;
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:8080");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:8081");
    EXPECT_EQ(endpoints.itemHost, "item.local");
    EXPECT_EQ(endpoints.mallHost, "mall.local:81");
    EXPECT_EQ(endpoints.configBase, "http://127.0.0.1:8082");
    EXPECT_EQ(endpoints.timeoutSeconds, 7);
    // Everything else stays, in order; after "--" nothing is taken.
    EXPECT_EQ(args,
              (std::vector<std::string>{"list.txt", "-o", "out.csv", "--", "--timeout", "9"}));
}

TEST_F(EndpointsTest, CommandLineErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--timeout", "0"},
        {"--timeout=abc"},
        {"--timeout", "-5"},
        {"--timeout", "99999999999"},
        {"--timeout"},
        {"--gateway-host", "--timeout", "5"},
        {"--gateway-host=host/path"},
        {"--proxy-host", "bad host"},
        {"--item-host=user@evil.example"},
        {"--mall-host", "a\tb"},
        {"--mall-host="},
        {"--config-base", "http://"},
        {"--config-base", "file:/x\n"},
        {"--home"},
    };
    for (std::vector<std::string> args : cases) {
        Endpoints endpoints = DefaultEndpoints();
        std::string error;
        EXPECT_FALSE(ApplyEndpointOptions(args, endpoints, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
        EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    }
}

TEST_F(EndpointsTest, HomeMovesTheProgramFolderAndRereadsItsSettings) {
    testing::TempFolder home;
    WriteSettings(home.Path(),
                  "[ENDPOINTS]\r\nproxy_host=127.0.0.1:9100\r\n"
                  "gateway_host=127.0.0.1:9101\r\n");
    std::vector<std::string> args = {"--gateway-host=127.0.0.1:9200", "--home", home.Path()};
    Endpoints endpoints = DefaultEndpoints();
    std::string error;
    ASSERT_TRUE(ApplyEndpointOptions(args, endpoints, error)) << error;
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(ProgramFolder(), home.Path());
    EXPECT_EQ(endpoints.configBase, home.Path());
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:9100");
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:9200");  // the command line wins
}

TEST_F(EndpointsTest, CurrentEndpointsAndTimeouts) {
    Endpoints endpoints = DefaultEndpoints();
    endpoints.gatewayHost = "127.0.0.1:9300";
    endpoints.timeoutSeconds = 4;
    SetCurrentEndpoints(endpoints);
    EXPECT_EQ(CurrentEndpoints().gatewayHost, "127.0.0.1:9300");
    EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 4);

    endpoints.timeoutSeconds = 0;  // the defaults stay as they were
    SetCurrentEndpoints(endpoints);
    EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 4);

    WebClient::SetDefaultTimeoutSeconds(0);
    SetHttpObjectDefaultTimeoutSeconds(0);
    SetCurrentEndpoints(DefaultEndpoints());
}

}  // namespace
}  // namespace tessaloom
