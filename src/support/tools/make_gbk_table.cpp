// Writes src/support/gbk_table.inc, the GBK table that both the Linux and the Windows build
// convert with, from the C library's GBK converter (glibc iconv):
//   cmake --build build --target make_gbk_table && build/src/make_gbk_table >
//   src/support/gbk_table.inc
// Every two-byte GBK character has a lead byte 0x81..0xFE and a second byte 0x40..0xFE; the
// table holds the character's code point (all in the BMP), 0 where GBK maps nothing. The
// converter's other mappings, the euro sign as the single byte 0x80 and the language tags
// U+E0000..U+E007F that it drops, are not in the table but in gbk_text.cpp; the tests compare
// the whole conversion with the converter.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main() {
    iconv_t decoder = iconv_open("UTF-32LE", "GBK");
    if (decoder == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        return 1;
    }
    std::printf("// Made by src/support/tools/make_gbk_table.cpp; do not edit.\n");
    std::printf(
        "// GBK code (lead 0x81..0xFE, second byte 0x40..0xFE) to its code point, 0 for none.\n");
    std::printf("// clang-format off\n");
    int column = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[16];
            char* inPtr = in;
            char* outPtr = out;
            std::size_t inLeft = 2, outLeft = sizeof out;
            iconv(decoder, nullptr, nullptr, nullptr, nullptr);
            std::uint32_t code = 0;
            if (iconv(decoder, &inPtr, &inLeft, &outPtr, &outLeft) !=
                    static_cast<std::size_t>(-1) &&
                outPtr - out == 4) {
                std::memcpy(&code, out, 4);
            }
            if (code > 0xFFFF) {
                std::fprintf(stderr, "%02X%02X maps beyond the BMP\n", lead, trail);
                return 1;
            }
            const char* before = column == 0 ? "" : column % 12 == 0 ? "\n" : " ";
            std::printf("%s0x%04X,", before, static_cast<unsigned>(code));
            ++column;
        }
    }
    std::printf("\n// clang-format on\n");
    iconv_close(decoder);
    return 0;
}
