// Addresses as users paste them, and the item-detail addresses of every host.
#include "listing/pasted_address.h"

#include <gtest/gtest.h>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

TEST(PastedAddressTest, WhatThePastedTextNames) {
    struct Case {
        std::string pasted;  // UTF-8, made GBK for the call
        std::string address;
    };
    const Case cases[] = {
        {"http://item.example/item.htm?id=1", "http://item.example/item.htm?id=1"},
        {"https://item.example/item.htm?id=1", "https://item.example/item.htm?id=1"},
        {"  http://item.example/item.htm?id=1  ", "http://item.example/item.htm?id=1"},
        {"\t\r\nhttp://item.example/item.htm?id=1\r\n", "http://item.example/item.htm?id=1"},
        {"　http://item.example/item.htm?id=1　　", "http://item.example/item.htm?id=1"},
        {"HTTPS://Item.Example/Item.htm?id=1", "https://Item.Example/Item.htm?id=1"},
        {"item.example/item.htm?id=1", "http://item.example/item.htm?id=1"},
        {"shop1.example", "http://shop1.example"},
        {"127.0.0.1:8800/search.htm", "http://127.0.0.1:8800/search.htm"},
        {"【夏季连衣裙】https://m.tb.cn/h.UaBcD?tk=xyz  复制这条信息，打开手机淘宝",
         "https://m.tb.cn/h.UaBcD?tk=xyz"},
        {"快来看 http://m.tb.cn/h.5x「手机淘宝」", "http://m.tb.cn/h.5x"},
        {"看看这个：HTTP://m.tb.cn/h.5x\n复制", "http://m.tb.cn/h.5x"},
        {"http://shop.example/search.htm?q=连衣裙 其余", "http://shop.example/search.htm?q=连衣裙"},
        {"123456789012", "123456789012"},
        {" 123456 ", "123456"},
        {"请输入宝贝地址", "请输入宝贝地址"},
        {"nohost", "nohost"},
        {"  \t ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        EXPECT_EQ(PastedAddress(Gbk(c.pasted)), Gbk(c.address));
    }
}

TEST(PastedAddressTest, SchemeAndHost) {
    EXPECT_EQ(SchemeLength("http://a/"), 7u);
    EXPECT_EQ(SchemeLength("https://a/"), 8u);
    EXPECT_EQ(SchemeLength("ftp://a/"), 0u);
    EXPECT_EQ(SchemeOf("https://a"), "https://");
    EXPECT_EQ(SchemeOf("a"), "http://");
    EXPECT_EQ(HostOf("https://shop1.example:8443"), "shop1.example:8443");
    EXPECT_EQ(HostOf("http://shop1.example/index.htm"), "shop1.example");
    EXPECT_EQ(HostOf("http://shop1.example?x=1"), "shop1.example");
    EXPECT_EQ(HostOf("http:///"), "");
}

TEST(PastedAddressTest, ItemDetailAddressesOnAnyHost) {
    // By these cases an id comes only from a path ending in item.htm, detail.htm or detail.html
    // whose id parameter is all digits, on any host and with or without a scheme; the digits end
    // at & or #, and xid, other paths, a missing or empty id, trailing letters, or a segment after
    // detail.htm give an empty id.
    const std::pair<std::string, std::string> cases[] = {
        {"http://item.example/item.htm?id=123", "123"},
        {"https://h5.m.example/awp/core/detail.htm?spm=a.b&id=4567&sku=1", "4567"},
        {"https://detail.m.example/detail.htm?id=89#top", "89"},
        {"http://m.example/detail/detail.html?id=10&x", "10"},
        {"m.example/item.htm?id=11", "11"},
        {"http://m.example/item.htm?id=12a", ""},
        {"http://m.example/item.htm?id=", ""},
        {"http://m.example/item.htm?xid=13", ""},
        {"http://m.example/other.htm?id=14", ""},
        {"http://m.example/item.htm", ""},
        {"http://m.example/awp/core/detail.htm/x?id=15", ""},
    };
    // The address is streamed into the failure message so the failing case can be told apart.
    for (const auto& [address, id] : cases) EXPECT_EQ(ItemDetailId(address), id) << address;
}

TEST(PastedAddressTest, ItemNumbersAreSixToTwentyDigits) {
    // The bounds hold at both ends: 6 and 20 digits pass, 5 and 21 fail, and a letter or the empty
    // string fails whatever its length.
    EXPECT_FALSE(IsItemNumber("12345"));
    EXPECT_TRUE(IsItemNumber("123456"));
    EXPECT_TRUE(IsItemNumber("12345678901234567890"));
    EXPECT_FALSE(IsItemNumber("123456789012345678901"));
    EXPECT_FALSE(IsItemNumber("1234567x"));
    EXPECT_FALSE(IsItemNumber(""));
}

}  // namespace
}  // namespace tessaloom
