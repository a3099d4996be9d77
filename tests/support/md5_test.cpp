/*
 * Checks the MD5 helpers against known digests. Md5Hex gives 32 lowercase hex digits, Md5HexUpper
 * gives the same digits in capitals, and Md5Short gives the 16 characters of the lowercase form
 * that start at offset 8. Input bytes are hashed exactly as given, including zero bytes and GBK
 * bytes.
 */
#include "support/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

TEST(Md5, Rfc1321Vectors) {
    struct Case {
        std::string input, digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
        std::string upper = c.digest;
        // The cast to unsigned char keeps toupper defined for every byte value; digits stay
        // unchanged, so only a to f become capitals.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Md5HexUpper(c.input), upper);
        // Md5Short is the middle half of the digest: for "abc", characters 8 to 23 of
        // 900150983cd24fb0d6963f7d28e17f72 are 3cd24fb0d6963f7d.
        EXPECT_EQ(Md5Short(c.input), c.digest.substr(8, 16));
    }
}

TEST(Md5, BytesAsGiven) {
    // Embedded zero bytes and GBK bytes are hashed as they are.
    const std::string zero("a\0b", 3);
    // Built with an explicit length, the string keeps its zero byte, so three bytes are hashed
    // rather than two.
    EXPECT_NE(Md5Hex(zero), Md5Hex("ab"));
    EXPECT_EQ(Md5Hex(Gbk("中")), Md5Hex("\xD6\xD0"));
    EXPECT_EQ(Md5Short("abc"), "3cd24fb0d6963f7d");
}

}  // namespace
}  // namespace tessaloom
