/*
 * Checks how BuildGatewayAddress turns a GatewayRequest into a signed gateway address, and how
 * EncodeQueryComponent escapes a single value. The fixture swaps in a gateway host and a
 * FixedClock, so every address can be reproduced down to the second. TearDown removes the clock
 * before it drops the scoped endpoints, which is the reverse of SetUp. QueryPairs and SignOf split
 * built addresses back into their name/value pairs and the trailing sign value, so tests can
 * compare order, encoding and signature. The cases cover sorted names, default format and sign
 * method, dropped empty pairs, the timestamp's one-second resolution, and a signature taken over
 * unencoded values.
 */
#include "itemservice/gateway_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/clock.h"
#include "app/endpoints.h"
#include "common/scoped_endpoints.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Every expected timestamp and signature in the fixture tests comes from this clock value.
// Changing it changes the known address in the first test.
constexpr LocalTime kFirstOfMarch{2026, 3, 1, 9, 5, 3, 0};

// Splits "base?a=1&b=2&sign=X" into its encoded pairs, in order.
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& address) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Without a '?' the result is empty; otherwise parsing starts just past the first '?'.
    std::size_t start = address.find('?');
    if (start == std::string::npos) return pairs;
    ++start;
    // The `<=` lets a trailing empty piece through. With "a?x=1&", the piece "x=1" is read, start
    // becomes 6 (the size), and one more ("", "") pair is added before start passes the end.
    while (start <= address.size()) {
        std::size_t end = address.find('&', start);
        if (end == std::string::npos) end = address.size();
        std::string piece = address.substr(start, end - start);
        // A piece without '=' becomes a name with an empty value rather than being skipped.
        std::size_t equals = piece.find('=');
        pairs.emplace_back(piece.substr(0, equals),
                           equals == std::string::npos ? "" : piece.substr(equals + 1));
        start = end + 1;
    }
    return pairs;
}

std::string SignOf(const std::string& address) {
    // rfind picks the last "&sign=", and the value is read up to the end of the address. This
    // relies on sign being the final pair, as NamesSortByUnsignedBytesPrefixFirst expects.
    std::size_t at = address.rfind("&sign=");
    // The 6 skips the length of "&sign=" itself.
    return at == std::string::npos ? "" : address.substr(at + 6);
}

class GatewayRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the gateway host is changed; every other endpoint keeps its current value while the
        // scoped object is held.
        Endpoints endpoints = CurrentEndpoints();
        endpoints.gatewayHost = "gw.example";
        endpoints_ = std::make_unique<testsupport::ScopedEndpoints>(endpoints);
        // From here on the builder reads its timestamp from clock_, so addresses are fixed until a
        // test calls clock_.Set.
        SetClockForTesting(&clock_);
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        endpoints_.reset();
    }

    // Baseline request with no session, no format and no sign method, so the defaults apply.
    // Several tests compare other requests against the address built from it.
    static GatewayRequest ItemCall() {
        GatewayRequest request;
        request.appKey = "12345678";
        request.appSecret = "testsecret";
        request.method = "taobao.item.get";
        request.appParams = {{"fields", "num_iid,title,price"}, {"num_iid", "3838293428"}};
        return request;
    }

    FixedClock clock_{kFirstOfMarch};
    std::unique_ptr<testsupport::ScopedEndpoints> endpoints_;
};

// The expected sign depends on the secret, the clock and every sent pair, so any change to
// ItemCall or kFirstOfMarch changes the whole expected string.
TEST_F(GatewayRequestTest, ItemCallGivesTheKnownAddressAndSignature) {
    // Sorted app_key first, num_iid before sign_method, v last; the timestamp keeps its leading
    // zeros; the empty session is neither sent nor signed.
    EXPECT_EQ(BuildGatewayAddress(ItemCall()),
              "http://gw.example/router/rest?app_key=12345678&fields=num_iid,title,price"
              "&format=xml&method=taobao.item.get&num_iid=3838293428&sign_method=md5"
              "&timestamp=2026-03-01%2009:05:03&v=2.0&sign=154E4BA3128B4B6DE3BDDEA81A348DF5");
}

TEST_F(GatewayRequestTest, PublishedSignatureExamples) {
    struct Case {
        std::string secret, key, method, session, format;
        std::vector<GatewayParam> params;
        LocalTime time;
        std::string sign;
    };
    // Each case carries its own time, session and format, and the loop sets the clock before
    // building. The two known signatures must come out unchanged.
    const std::vector<Case> cases = {
        {"helloworld",
         "12345678",
         "taobao.item.seller.get",
         "test",
         "json",
         {{"fields", "num_iid,title,nick,price,num"}, {"num_iid", "11223344"}},
         {2016, 1, 1, 12, 0, 0, 0},
         "66987CB115214E59E6EC978214934FB8"},
        {"test",
         "test",
         "taobao.user.seller.get",
         "test",
         "xml",
         {{"fields", "nick"}},
         {2013, 5, 6, 13, 52, 3, 0},
         "72CB4D809B375A54502C09360D879C64"},
    };
    for (const Case& c : cases) {
        // The clock must be set before BuildGatewayAddress, because the timestamp is read at build
        // time.
        clock_.Set(c.time);
        GatewayRequest request;
        request.appKey = c.key;
        request.appSecret = c.secret;
        request.method = c.method;
        request.accessToken = c.session;
        request.format = c.format;
        request.appParams = c.params;
        std::string address = BuildGatewayAddress(request);
        EXPECT_EQ(SignOf(address), c.sign) << address;
        // A non-empty session is sent as a "session" pair flanked by '&', so it is neither the
        // first pair nor the last.
        EXPECT_NE(address.find("&session=test&"), std::string::npos) << address;
    }
}

TEST_F(GatewayRequestTest, EmptyKeyOrSecretGivesNoAddress) {
    GatewayRequest noKey = ItemCall();
    noKey.appKey.clear();
    GatewayRequest noSecret = ItemCall();
    noSecret.appSecret.clear();
    // An empty key or secret gives an empty string instead of an address without a usable
    // signature.
    EXPECT_EQ(BuildGatewayAddress(noKey), "");
    EXPECT_EQ(BuildGatewayAddress(noSecret), "");
}

TEST_F(GatewayRequestTest, EmptyValuesAreNeitherSentNorSigned) {
    GatewayRequest withEmpty = ItemCall();
    // A pair with an empty value and a pair with an empty name are both dropped before sorting and
    // signing, so the address equals the baseline byte for byte.
    withEmpty.appParams.push_back({"extra", ""});
    withEmpty.appParams.push_back({"", "orphan"});
    EXPECT_EQ(BuildGatewayAddress(withEmpty), BuildGatewayAddress(ItemCall()));
}

TEST_F(GatewayRequestTest, EmptyFormatAndSignMethodTakeTheDefaults) {
    GatewayRequest explicitDefaults = ItemCall();
    explicitDefaults.format = "xml";
    explicitDefaults.signMethod = "md5";
    // Setting "xml" and "md5" explicitly gives the same address as leaving them empty, which shows
    // these are the defaults.
    EXPECT_EQ(BuildGatewayAddress(explicitDefaults), BuildGatewayAddress(ItemCall()));
}

// Builds within the same second are identical. One second later the pair names stay the same and
// in the same order, and only the timestamp and sign values differ. The loop compares pairs by
// position.
TEST_F(GatewayRequestTest, SameSecondSameAddressNextSecondOnlyTimeAndSignDiffer) {
    std::string first = BuildGatewayAddress(ItemCall());
    EXPECT_EQ(BuildGatewayAddress(ItemCall()), first);
    clock_.Set({2026, 3, 1, 9, 5, 4, 0});
    std::string later = BuildGatewayAddress(ItemCall());
    auto a = QueryPairs(first);
    auto b = QueryPairs(later);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        bool changes = a[i].first == "timestamp" || a[i].first == "sign";
        EXPECT_EQ(a[i].second != b[i].second, changes) << a[i].first;
    }
}

TEST_F(GatewayRequestTest, NamesSortByUnsignedBytesPrefixFirst) {
    GatewayRequest request = ItemCall();
    // Worked order under unsigned byte comparison: "Zeta" ('Z' is 0x5A) sorts before the
    // lower-case names, "num" sorts before "num_iid" because it is a prefix, and the 0xC0 name
    // sorts after "v" (0x76). Sign is appended after the sorted pairs.
    request.appParams = {{"\xC0name", "high"}, {"num", "1"}, {"Zeta", "2"}, {"num_iid", "3"}};
    std::vector<std::string> names;
    for (const auto& pair : QueryPairs(BuildGatewayAddress(request))) names.push_back(pair.first);
    const std::vector<std::string> expected = {"Zeta", "app_key", "format",      "method",
                                               "num",  "num_iid", "sign_method", "timestamp",
                                               "v",    "%C0name", "sign"};
    EXPECT_EQ(names, expected);
}

TEST_F(GatewayRequestTest, ValuesCannotAddParametersAndTheSignatureCoversTheRawValues) {
    GatewayRequest request = ItemCall();
    // The num_iid value holds '&' and '=', and q holds GBK text with a blank and a '+', so
    // encoding has to stop these from adding pairs or changing meaning.
    request.appParams = {{"fields", "title"}, {"num_iid", "1&fields=x"}, {"q", Gbk("图 a+b")}};
    std::string address = BuildGatewayAddress(request);
    int fieldsCount = 0;
    for (const auto& pair : QueryPairs(address)) {
        if (pair.first == "fields") ++fieldsCount;
        if (pair.first == "num_iid") {
            // '&' and '=' become %26 and %3D, so "fields" appears once and the value stays whole.
            EXPECT_EQ(pair.second, "1%26fields%3Dx");
        }
        if (pair.first == "q") {
            // The two GBK bytes of the character are each written as %XX, the blank as %20 (not
            // '+'), and '+' as %2B.
            EXPECT_EQ(pair.second, "%CD%BC%20a%2Bb");
        }
    }
    EXPECT_EQ(fieldsCount, 1);

    // These are the sent pairs in sorted order with their raw, unencoded values and without sign.
    // Matching GatewaySignature over them shows the signature covers values before encoding.
    std::vector<GatewayParam> raw = {{"app_key", "12345678"},
                                     {"fields", "title"},
                                     {"format", "xml"},
                                     {"method", "taobao.item.get"},
                                     {"num_iid", "1&fields=x"},
                                     {"q", Gbk("图 a+b")},
                                     {"sign_method", "md5"},
                                     {"timestamp", "2026-03-01 09:05:03"},
                                     {"v", "2.0"}};
    EXPECT_EQ(SignOf(address), GatewaySignature(raw, "testsecret"));
}

TEST(EncodeQueryComponent, KeepsUnreservedCommaAndColonEncodesTheRest) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"3838293428", "3838293428"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"num_iid,title,price ", "num_iid,title,price%20"},
        {"09:05:03", "09:05:03"},
        {"a&b=c+d%e#f?g/h", "a%26b%3Dc%2Bd%25e%23f%3Fg%2Fh"},
        {std::string("\x00\x0A\xFF", 3), "%00%0A%FF"},
    };
    // Letters, digits, "-._~", comma and colon pass through unchanged. Every other byte, including
    // NUL (kept in the input by the explicit length 3) and bytes above 0x7F, becomes %XX with
    // upper-case hex.
    for (const auto& [input, expected] : cases) EXPECT_EQ(EncodeQueryComponent(input), expected);
}

}  // namespace
}  // namespace tessaloom
