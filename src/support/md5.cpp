/*
 * Builds hexadecimal forms of an MD5 digest computed by the platform layer, in lower or upper
 * case, and a 16-digit short form cut from the lower-case one.
 */
#include "support/md5.h"

#include "platform/platform.h"

namespace tessaloom {
namespace {

std::string Md5Digits(std::string_view bytes, const char* digits) {
    unsigned char digest[16];
    if (!platform::Md5Digest(bytes, digest)) return std::string();
    std::string out;
    out.reserve(sizeof digest * 2);
    for (unsigned char byte : digest) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) { return Md5Digits(bytes, "0123456789abcdef"); }

std::string Md5HexUpper(std::string_view bytes) { return Md5Digits(bytes, "0123456789ABCDEF"); }

std::string Md5Short(std::string_view bytes) {
    const std::string hex = Md5Hex(bytes);
    // A failed digest gives an empty hex string, so the short form is empty too.
    return hex.size() == 32 ? hex.substr(8, 16) : std::string();
}

}  // namespace tessaloom
