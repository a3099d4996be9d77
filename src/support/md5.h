// MD5 (RFC 1321) of bytes.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// 32 upper-case hexadecimal digits.
std::string Md5HexUpper(std::string_view bytes);
// The short digest: digits 9 to 24 of Md5Hex (16 digits).
std::string Md5Short(std::string_view bytes);

}  // namespace tessaloom
