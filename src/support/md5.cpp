#include "support/md5.h"

#include <openssl/evp.h>

namespace tessaloom {
namespace {

std::string Md5Digits(std::string_view bytes, const char* digits) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return std::string();
    }
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) { return Md5Digits(bytes, "0123456789abcdef"); }

std::string Md5HexUpper(std::string_view bytes) { return Md5Digits(bytes, "0123456789ABCDEF"); }

std::string Md5Short(std::string_view bytes) {
    const std::string hex = Md5Hex(bytes);
    return hex.size() == 32 ? hex.substr(8, 16) : std::string();
}

}  // namespace tessaloom
