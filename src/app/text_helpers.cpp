/*
 * Percent-encodes every byte of a text, whether or not the byte needs it.
 */
#include "app/text_helpers.h"

namespace tessaloom {

std::string PercentEncodeAll(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Each input byte becomes exactly three output characters.
    encoded.reserve(text.size() * 3);
    for (unsigned char byte : text) {
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

}  // namespace tessaloom
