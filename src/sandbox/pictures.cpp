/*
 * Produces small, repeatable image files for the sandbox's picture routes. PictureBytes hashes the
 * request path into a 32-bit seed, picks a format by the path's extension and hands the seed to an
 * encoder that writes every header and data byte itself, so the same path always yields the same
 * bytes. Level turns the seed into four grey levels, one per 8 x 8 quarter of the 16 x 16 picture,
 * and every format's colours come from it. The remaining functions only classify paths: content
 * type, missing folders and broken folders.
 */
#include "pictures.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tessaloom::sandbox {
namespace {

// The 64-bit FNV-1a hash over the path's bytes; PictureBytes uses it both for the seed and for the
// length and content of the non-picture bytes.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

std::string AsciiLowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The encoders split the picture into 8 x 8 blocks by dividing coordinates by 8, and GIF writes
// the side as one byte followed by a zero high byte, so it must stay a multiple of 8 below 256.
constexpr int kSide = 16;

// High byte first, as JPEG segment lengths and PNG integers are stored.
void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// The grey level of block (bx, by) of the picture drawn from `seed`.
int Level(unsigned seed, int bx, int by) {
    // The block index bx + 2 * by (0 to 3) shifts the seed by 0, 4, 8 or 12 bits before the
    // modulo, so the four blocks usually differ; the result lies in 28 to 227, never pure black or
    // white.
    return static_cast<int>((seed >> ((bx + 2 * by) * 4)) % 200) + 28;
}

// Bits written most significant first, with the 0xFF byte stuffing of entropy-coded data.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // Shifts the low `length` bits of `code` in, most significant first, emitting each completed
    // byte; Put(0x1E, 5) writes 11110.
    void Put(unsigned code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            current_ = static_cast<unsigned char>((current_ << 1) | ((code >> i) & 1));
            if (++filled_ == 8) Flush();
        }
    }
    // The pad bits go through Put, so a padded byte that comes out as 0xFF is stuffed like any
    // other.
    void Finish() {
        while (filled_ != 0) Put(1, 1);  // pad with one bits
    }

private:
    void Flush() {
        out_.push_back(static_cast<char>(current_));
        // In entropy-coded data a 0xFF must be followed by a zero byte, or a decoder would read it
        // as the start of a marker.
        if (current_ == 0xFF) out_.push_back('\0');
        current_ = 0;
        filled_ = 0;
    }
    std::string& out_;
    unsigned char current_ = 0;
    int filled_ = 0;
};

std::uint32_t Crc32(std::string_view bytes) {
    // The reflected CRC-32 table PNG uses, built once on first use; initialising a function-local
    // static is thread-safe in C++.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The length counts the data only, while the CRC covers type and data: an IEND chunk with no data
// is 12 bytes.
void PngChunk(std::string& out, std::string_view type, std::string_view data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    Put32(out, Crc32(body));
}

}  // namespace

// A greyscale baseline JPEG of four solid 8 x 8 blocks per row and column pair: with every
// quantiser 1 and flat blocks, only the DC coefficients are non-zero, so each block is its
// DC difference followed by end-of-block.
std::string JpegPicture(unsigned seed) {
    std::string out("\xFF\xD8", 2);
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    char comment[64];
    // The text is always 34 characters (26 fixed plus 8 hex digits), well inside the buffer, so
    // the segment length written next is 36.
    const int length =
        std::snprintf(comment, sizeof comment, "Tessaloom sandbox picture %08x", seed);
    out += "\xFF\xFE";
    // A JPEG segment length includes its own two bytes.
    Put16(out, static_cast<unsigned>(length + 2));
    out.append(comment, static_cast<std::size_t>(length));
    out += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    out += std::string("\xFF\xC0\x00\x0B\x08", 5);
    Put16(out, kSide);
    Put16(out, kSide);
    out += std::string("\x01\x01\x11\x00", 4);
    // The standard luminance DC table, and an AC table holding only end-of-block ("0").
    static const unsigned char dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    out += std::string("\xFF\xC4\x00\x1F\x00", 5);
    for (unsigned char count : dcCounts) out.push_back(static_cast<char>(count));
    // Symbols 0 to 11 in order, so category n is symbol n and its code is dcCodes[n].
    for (int value = 0; value < 12; ++value) out.push_back(static_cast<char>(value));
    out +=
        std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Codes of the DC table for categories 0 to 11: (code, length).
    static const std::pair<unsigned, int> dcCodes[12] = {
        {0x0, 2}, {0x2, 3},  {0x3, 3},  {0x4, 3},  {0x5, 3},  {0x6, 3},
        {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}};
    BitWriter bits(out);
    // Each DC value is sent as its difference from the previous block's, starting from zero, in
    // the same row-major block order a decoder follows.
    int previous = 0;
    for (int by = 0; by < kSide / 8; ++by) {
        for (int bx = 0; bx < kSide / 8; ++bx) {
            // A flat block of level L has DC coefficient 8 * (L - 128) at quantiser 1: level 28
            // gives -800 and 227 gives 792, so differences stay within 1592 and the category never
            // exceeds 11.
            const int dc = 8 * (Level(seed, bx, by) - 128);
            const int diff = dc - previous;
            previous = dc;
            int magnitude = diff < 0 ? -diff : diff;
            // The category is the bit length of the difference's magnitude: 5 gives 3, and 0 gives
            // category 0 with no extra bits.
            int category = 0;
            while (magnitude > 0) {
                ++category;
                magnitude >>= 1;
            }
            bits.Put(dcCodes[category].first, dcCodes[category].second);
            if (category > 0) {
                // Negative differences are sent as diff + 2^category - 1: -5 becomes 2, bits 010,
                // while +5 is 101.
                const unsigned value = diff > 0 ? static_cast<unsigned>(diff)
                                                : static_cast<unsigned>(diff + (1 << category) - 1);
                bits.Put(value, category);
            }
            // Every AC coefficient is zero, so end-of-block follows at once with the AC table's
            // one-bit code.
            bits.Put(0, 1);  // end of block
        }
    }
    bits.Finish();
    out += std::string("\xFF\xD9", 2);
    return out;
}

// An 8-bit RGB PNG; its image data is one stored (uncompressed) deflate block.
std::string PngPicture(unsigned seed) {
    std::string out("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    Put32(header, kSide);
    Put32(header, kSide);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    PngChunk(out, "IHDR", header);
    std::string raw;
    for (int y = 0; y < kSide; ++y) {
        // Each row starts with its filter byte: 16 rows of 1 + 48 bytes make 784 bytes.
        raw.push_back('\0');  // no filter
        for (int x = 0; x < kSide; ++x) {
            const int level = Level(seed, x / 8, y / 8);
            raw.push_back(static_cast<char>(level));
            raw.push_back(static_cast<char>(255 - level));
            raw.push_back(static_cast<char>((level * 3) & 0xFF));
        }
    }
    std::string zlib("\x78\x01", 2);
    // One stored block carries at most 65535 bytes in its 16-bit length; the 784 bytes fit, and
    // the length is stored low byte first, followed by its ones' complement.
    zlib.push_back('\x01');  // the final block, stored
    const auto length = static_cast<unsigned>(raw.size());
    zlib.push_back(static_cast<char>(length & 0xFF));
    zlib.push_back(static_cast<char>(length >> 8));
    zlib.push_back(static_cast<char>(~length & 0xFF));
    zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
    zlib += raw;
    // Adler-32 of the uncompressed bytes, both sums modulo 65521, written with b in the high half.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, (b << 16) | a);
    PngChunk(out, "IDAT", zlib);
    PngChunk(out, "IEND", "");
    return out;
}

// A GIF with a four-colour table; the LZW data sends a clear code before every pixel, so
// every code stays 3 bits wide and no table is ever built.
std::string GifPicture(unsigned seed) {
    std::string out = "GIF89a";
    out.push_back(static_cast<char>(kSide));
    out.push_back('\0');
    out.push_back(static_cast<char>(kSide));
    out.push_back('\0');
    out += std::string("\x81\x00\x00", 3);  // global table of 4 colours
    // Colour i is the level of block (i % 2, i / 2), the same block whose pixels use index i
    // below.
    for (int i = 0; i < 4; ++i) {
        const int level = Level(seed, i % 2, i / 2);
        out.push_back(static_cast<char>(level));
        out.push_back(static_cast<char>(255 - level));
        out.push_back(static_cast<char>((level * 3) & 0xFF));
    }
    out += std::string("\x2C\x00\x00\x00\x00", 5);
    out.push_back(static_cast<char>(kSide));
    out.push_back('\0');
    out.push_back(static_cast<char>(kSide));
    out.push_back('\0');
    out.push_back('\0');    // no local table, not interlaced
    out.push_back('\x02');  // minimum code size: 2 (clear 4, end 5, codes 3 bits)
    std::string data;
    unsigned accumulator = 0;
    int filled = 0;
    // GIF packs codes least significant bit first; the accumulator never holds more than 10 bits.
    auto code = [&](unsigned value) {
        accumulator |= value << filled;
        filled += 3;
        while (filled >= 8) {
            data.push_back(static_cast<char>(accumulator & 0xFF));
            accumulator >>= 8;
            filled -= 8;
        }
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            code(4);
            // Clear code 4 first, then the block's colour index x / 8 + 2 * (y / 8).
            code(static_cast<unsigned>((x / 8) + 2 * (y / 8)));
        }
    }
    // End code 5. 256 pixels of two codes plus this one make 513 three-bit codes, 1539 bits, so
    // 193 bytes once the partial last byte is written.
    code(5);
    if (filled > 0) data.push_back(static_cast<char>(accumulator & 0xFF));
    // Sub-blocks of at most 255 bytes, each preceded by its length; the 193 bytes form one, and a
    // zero-length block then ends the data.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string_view piece = std::string_view(data).substr(at, 255);
        out.push_back(static_cast<char>(piece.size()));
        out += piece;
    }
    out.push_back('\0');
    out.push_back(';');
    return out;
}

PictureFormat PictureFormatOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // The extension follows the last dot of the last segment, lower-cased: "a.b/Photo.JPG" gives
    // "jpg", "v1.2/readme" has none, and a trailing dot gives an empty one.
    std::string extension =
        dot == std::string_view::npos ? "" : AsciiLowerCopy(name.substr(dot + 1));
    if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
    if (extension == "png") return PictureFormat::Png;
    if (extension == "gif") return PictureFormat::Gif;
    if (extension == "bmp") return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

std::string PictureBytes(std::string_view path) {
    // Folds the 64-bit hash into 32 bits by XOR-ing its halves.
    const auto seed = static_cast<unsigned>(Fnv1a(path) ^ (Fnv1a(path) >> 32));
    switch (PictureFormatOf(path)) {
        case PictureFormat::Png:
            return PngPicture(seed);
        case PictureFormat::Gif:
            return GifPicture(seed);
        case PictureFormat::Bmp: {
            // 16 x 16, 24 bits, bottom-up rows of 48 bytes (already a multiple of 4).
            std::string out = "BM";
            // 768 bytes of pixels after a 54-byte header (14-byte file header and 40-byte info
            // header), an 822-byte file.
            const std::uint32_t pixels = kSide * kSide * 3;
            auto le32 = [&out](std::uint32_t v) {
                for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
            };
            le32(54 + pixels);
            le32(0);
            le32(54);
            le32(40);
            le32(kSide);
            le32(kSide);
            out += std::string("\x01\x00\x18\x00", 4);
            le32(0);
            le32(pixels);
            le32(2835);
            le32(2835);
            le32(0);
            le32(0);
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    const int level = Level(seed, x / 8, y / 8);
                    out.push_back(static_cast<char>(level));
                    out.push_back(static_cast<char>(255 - level));
                    out.push_back(static_cast<char>((level * 3) & 0xFF));
                }
            }
            return out;
        }
        case PictureFormat::Unknown: {
            // Bytes of no picture format at all (0x7F begins none of them).
            std::string bytes = "\x7FSBX";
            // An xorshift64 stream; the OR with 1 keeps the state non-zero, since a zero state
            // would stay zero. The length comes out between 200 and 3999 bytes.
            std::uint64_t state = Fnv1a(path) | 1;
            const std::size_t length = 200 + static_cast<std::size_t>(state % 3800);
            while (bytes.size() < length) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                bytes.push_back(static_cast<char>(state & 0xFF));
            }
            return bytes;
        }
        // Jpeg leaves the switch for the final return, which also serves any value not listed.
        case PictureFormat::Jpeg:
            break;
    }
    return JpegPicture(seed);
}

const char* PictureContentType(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg:
            return "image/jpeg";
        case PictureFormat::Png:
            return "image/png";
        case PictureFormat::Gif:
            return "image/gif";
        case PictureFormat::Bmp:
            return "image/bmp";
        case PictureFormat::Unknown:
            break;
    }
    // Unknown formats are served as plain bytes.
    return "application/octet-stream";
}

bool IsMissingPicture(std::string_view path) {
    // Matches anywhere in the path, such as "/pic/shop/missing/a.jpg".
    return path.find("/missing/") != std::string_view::npos;
}

BrokenPicture BrokenPictureOf(std::string_view path) {
    // Checked in this order, so a path containing both "/empty/" and "/truncated/" counts as
    // Empty; the picture route tests IsMissingPicture before this.
    if (path.find("/empty/") != std::string_view::npos) return BrokenPicture::Empty;
    if (path.find("/html/") != std::string_view::npos) return BrokenPicture::Html;
    if (path.find("/truncated/") != std::string_view::npos) return BrokenPicture::Truncated;
    return BrokenPicture::None;
}

}  // namespace tessaloom::sandbox
