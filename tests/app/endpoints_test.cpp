/*
 * Tests how endpoint settings are chosen. Built-in defaults come first, then an endpoints.ini in
 * the program folder, then command-line overrides. A bad value is reported while the good ones
 * still apply. The tests also cover moving the home folder by override or by the TESSALOOM_HOME
 * variable, scheme prefixes on hosts, and how SetCurrentEndpoints passes a time-out on to
 * WebClient. The program folder is process-wide, so TearDown clears it after every test.
 */
#include "app/endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/program_folder.h"
#include "common/environment.h"
#include "common/temp_folder.h"
#include "web/http_object_request.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

class EndpointsTest : public ::testing::Test {
protected:
    // Without this, one test's program folder would carry over into the tests after it.
    void TearDown() override { SetProgramFolder(""); }

    void WriteSettings(const std::string& folder, const std::string& text) {
        // Binary mode keeps the "\r\n" line ends exactly as written on every platform.
        std::ofstream out(folder + "/endpoints.ini", std::ios::binary);
        out << text;
    }

    testsupport::TempFolder folder_;
};

TEST_F(EndpointsTest, DefaultsNameTheHostsAndTheProgramFolder) {
    SetProgramFolder(folder_.Path());
    const Endpoints endpoints = DefaultEndpoints();
    // With no settings file, the config base is the program folder itself. A timeout of 0 leaves
    // WebClient's own default in force.
    EXPECT_EQ(endpoints.configBase, folder_.Path());
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:8800");
    EXPECT_EQ(endpoints.itemHost, "item.taobao.com");
    EXPECT_EQ(endpoints.mallHost, "detail.tmall.com");
    EXPECT_EQ(endpoints.timeoutSeconds, 0);
}

TEST_F(EndpointsTest, SettingsFileOverTheDefaults) {
    // With no endpoints.ini present, the one-argument form gives the defaults.
    Endpoints endpoints = LoadEndpointSettings(folder_.Path());  // no file
    EXPECT_EQ(endpoints.configBase, folder_.Path());
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");

    WriteSettings(folder_.Path(),
                  "[endpoints]\r\nconfig_base=http://127.0.0.1:9000/conf/\r\n"
                  "gateway_host=127.0.0.1:9001\r\nproxy_host=127.0.0.1:9002\r\n"
                  "item_host=127.0.0.1:9003\r\nmall_host=127.0.0.1:9004\r\ntimeout=5\r\n");
    std::string error;
    ASSERT_TRUE(LoadEndpointSettings(folder_.Path(), endpoints, error)) << error;
    // The trailing "/" of config_base is dropped.
    EXPECT_EQ(endpoints.configBase, "http://127.0.0.1:9000/conf");
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:9001");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:9002");
    EXPECT_EQ(endpoints.itemHost, "127.0.0.1:9003");
    EXPECT_EQ(endpoints.mallHost, "127.0.0.1:9004");
    EXPECT_EQ(endpoints.timeoutSeconds, 5);
}

TEST_F(EndpointsTest, BadSettingsKeepTheDefaultsAndAreNamed) {
    // The section matches in capitals as well as in lower case. The gateway value carries a path,
    // which makes the whole load fail, and the error text names that key.
    WriteSettings(folder_.Path(),
                  "[ENDPOINTS]\r\ngateway_host=evil.example/path\r\ntimeout=-3\r\n"
                  "item_host=127.0.0.1:9003\r\n");
    Endpoints endpoints;
    std::string error;
    EXPECT_FALSE(LoadEndpointSettings(folder_.Path(), endpoints, error));
    EXPECT_NE(error.find("gateway_host"), std::string::npos) << error;
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    // A negative timeout is not taken, so the default 0 remains.
    EXPECT_EQ(endpoints.timeoutSeconds, 0);
    EXPECT_EQ(endpoints.itemHost, "127.0.0.1:9003");  // the good values still apply
}

TEST_F(EndpointsTest, CommandLineOverrides) {
    SetProgramFolder(folder_.Path());
    EndpointOverrides overrides;
    overrides.gatewayHost = "127.0.0.1:8080";
    overrides.proxyHost = "127.0.0.1:8081";
    overrides.itemHost = "item.local";
    overrides.mallHost = "mall.local:81";
    overrides.configBase = "http://127.0.0.1:8082/";
    overrides.timeout = "7";
    Endpoints endpoints;
    std::string error;
    ASSERT_TRUE(ResolveEndpoints(overrides, endpoints, error)) << error;
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:8080");
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:8081");
    EXPECT_EQ(endpoints.itemHost, "item.local");
    EXPECT_EQ(endpoints.mallHost, "mall.local:81");
    // As in the settings file, a trailing "/" on the config base is dropped.
    EXPECT_EQ(endpoints.configBase, "http://127.0.0.1:8082");
    EXPECT_EQ(endpoints.timeoutSeconds, 7);

    // Nothing given: the program folder's settings over the defaults.
    ASSERT_TRUE(ResolveEndpoints({}, endpoints, error)) << error;
    // The gateway is back at its default, which shows that ResolveEndpoints builds its result
    // afresh instead of keeping the values already in `endpoints`.
    EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    EXPECT_EQ(endpoints.configBase, folder_.Path());
}

TEST_F(EndpointsTest, CommandLineErrors) {
    SetProgramFolder(folder_.Path());
    using Field = std::optional<std::string> EndpointOverrides::*;
    // The bad timeouts are zero, non-numeric, negative, too large for an int, and empty. The bad
    // hosts carry a path, a blank, a user part, a tab, or nothing. The bad config bases are a
    // scheme with no host or a value with a newline. The bad home is an empty one.
    const std::vector<std::pair<Field, std::string>> cases = {
        {&EndpointOverrides::timeout, "0"},
        {&EndpointOverrides::timeout, "abc"},
        {&EndpointOverrides::timeout, "-5"},
        {&EndpointOverrides::timeout, "99999999999"},
        {&EndpointOverrides::timeout, ""},
        {&EndpointOverrides::gatewayHost, "host/path"},
        {&EndpointOverrides::proxyHost, "bad host"},
        {&EndpointOverrides::itemHost, "user@evil.example"},
        {&EndpointOverrides::mallHost, "a\tb"},
        {&EndpointOverrides::mallHost, ""},
        {&EndpointOverrides::configBase, "http://"},
        {&EndpointOverrides::configBase, "file:/x\n"},
        {&EndpointOverrides::home, ""},
    };
    for (const auto& [field, value] : cases) {
        EndpointOverrides overrides;
        overrides.*field = value;
        Endpoints endpoints = DefaultEndpoints();
        std::string error;
        EXPECT_FALSE(ResolveEndpoints(overrides, endpoints, error)) << value;
        EXPECT_FALSE(error.empty()) << value;
        // The endpoints start at the defaults and the gateway is still the default after each
        // failure, so a rejected override leaves the result unchanged.
        EXPECT_EQ(endpoints.gatewayHost, "gw.api.taobao.com");
    }
}

TEST_F(EndpointsTest, HomeMovesTheProgramFolderAndRereadsItsSettings) {
    testsupport::TempFolder home;
    WriteSettings(home.Path(),
                  "[ENDPOINTS]\r\nproxy_host=127.0.0.1:9100\r\n"
                  "gateway_host=127.0.0.1:9101\r\n");
    EndpointOverrides overrides;
    overrides.gatewayHost = "127.0.0.1:9200";
    overrides.home = home.Path();
    Endpoints endpoints = DefaultEndpoints();
    std::string error;
    // The home override moves the program folder and rereads that folder's endpoints.ini. The file
    // sets the proxy, and the command-line gateway still wins over the file's.
    ASSERT_TRUE(ResolveEndpoints(overrides, endpoints, error)) << error;
    EXPECT_EQ(ProgramFolder(), home.Path());
    EXPECT_EQ(endpoints.configBase, home.Path());
    EXPECT_EQ(endpoints.proxyHost, "127.0.0.1:9100");
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:9200");  // the command line wins
}

TEST_F(EndpointsTest, CurrentEndpointsAndTimeouts) {
    Endpoints endpoints = DefaultEndpoints();
    endpoints.gatewayHost = "127.0.0.1:9300";
    endpoints.timeoutSeconds = 4;
    // A positive timeout is passed on as WebClient's default time-out.
    SetCurrentEndpoints(endpoints);
    EXPECT_EQ(CurrentEndpoints().gatewayHost, "127.0.0.1:9300");
    EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 4);

    endpoints.timeoutSeconds = 0;  // the defaults stay as they were
    // A timeout of 0 leaves the time-out already set, so 4 remains.
    SetCurrentEndpoints(endpoints);
    EXPECT_EQ(WebClient::DefaultTimeoutSeconds(), 4);

    // The process-wide time-outs and endpoints are reset, so later tests see the 90-second default
    // and the default endpoints.
    WebClient::SetDefaultTimeoutSeconds(0);
    SetHttpObjectDefaultTimeoutSeconds(0);
    SetCurrentEndpoints(DefaultEndpoints());
}

TEST_F(EndpointsTest, SettingsOfTheProgramFolderHoweverItWasChosen) {
    WriteSettings(folder_.Path(), "[ENDPOINTS]\r\nitem_host=127.0.0.1:9400\r\n");
    // TESSALOOM_HOME names the folder; no --home given.
    const char* const previous = std::getenv("TESSALOOM_HOME");
    // The old value is saved and restored right after ResolveEndpoints, before any assertion, so a
    // failing ASSERT cannot leave the variable set.
    const std::string saved = previous != nullptr ? previous : "";
    testsupport::SetEnvironment("TESSALOOM_HOME", folder_.Path().c_str());
    EndpointOverrides overrides;
    overrides.gatewayHost = "127.0.0.1:9401";
    Endpoints endpoints;
    std::string error;
    const bool applied = ResolveEndpoints(overrides, endpoints, error);
    // A null value is passed when the variable was unset beforehand.
    testsupport::SetEnvironment("TESSALOOM_HOME", previous != nullptr ? saved.c_str() : nullptr);
    ASSERT_TRUE(applied) << error;
    EXPECT_EQ(endpoints.itemHost, "127.0.0.1:9400");
    EXPECT_EQ(endpoints.gatewayHost, "127.0.0.1:9401");
    // Neither the file nor the overrides name the mall host, so it keeps its default.
    EXPECT_EQ(endpoints.mallHost, "detail.tmall.com");
    EXPECT_EQ(endpoints.configBase, folder_.Path());
}

TEST_F(EndpointsTest, HostsMayNameTheirScheme) {
    WriteSettings(folder_.Path(),
                  "[ENDPOINTS]\r\ngateway_host=HTTPS://127.0.0.1:9501\r\n"
                  "item_host=http://item.local\r\nconfig_base=https://127.0.0.1:9502/conf\r\n");
    EndpointOverrides overrides;
    overrides.home = folder_.Path();
    overrides.proxyHost = "https://127.0.0.1:9503";
    overrides.mallHost = "https://mall.local";
    Endpoints endpoints;
    std::string error;
    ASSERT_TRUE(ResolveEndpoints(overrides, endpoints, error)) << error;
    // A scheme is kept as written, capitals included. A host without a scheme stays bare.
    EXPECT_EQ(endpoints.gatewayHost, "https://127.0.0.1:9501");
    EXPECT_EQ(endpoints.proxyHost, "https://127.0.0.1:9503");
    EXPECT_EQ(endpoints.itemHost, "http://item.local");
    EXPECT_EQ(endpoints.mallHost, "https://mall.local");
    EXPECT_EQ(endpoints.configBase, "https://127.0.0.1:9502/conf");

    EXPECT_EQ(EndpointAddress("gw.example:81"), "http://gw.example:81");
    EXPECT_EQ(EndpointAddress("https://gw.example"), "https://gw.example");
    EXPECT_EQ(EndpointHost("https://gw.example:8443"), "gw.example:8443");
    EXPECT_EQ(EndpointHost("gw.example"), "gw.example");

    // Each of these fails: a scheme with no host, a host with a path, a scheme other than http or
    // https, and a host with a blank.
    for (const char* bad : {"https://", "https://a/b", "ftp://a", "https://a b"}) {
        EndpointOverrides badOverrides;
        badOverrides.gatewayHost = bad;
        Endpoints other = DefaultEndpoints();
        EXPECT_FALSE(ResolveEndpoints(badOverrides, other, error)) << bad;
    }
}

}  // namespace
}  // namespace tessaloom
