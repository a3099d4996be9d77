// The GBK conversions convert from one table on every system; on Linux they must give what the
// C library's converter (glibc iconv) gives, byte for byte, bad input included. The reference
// below converts the way the core did through iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Returns how many bytes the reference skips after iconv rejects UTF-8 input. That is the length
// the lead byte announces, if that many bytes remain and each continuation byte has the form
// 10xxxxxx, and otherwise 1. Example: E4 B8 at the end of a run has 2 bytes left for a length of
// 3, so it gives 1 and B8 is met as a separate rejection.
std::size_t BadUtf8Length(const char* at, std::size_t left) {
    const unsigned char lead = at[0];
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 1;
    if (length > left) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// Returns 2 when a lead byte is followed by a byte in 0x80..0xFE, so the pair costs one
// replacement. Otherwise it returns 1, and the second byte is converted again on its own.
std::size_t BadGbkLength(const char* at, std::size_t left) {
    if (!IsGbkLeadByte(at[0]) || left < 2) return 1;
    const unsigned char trail = at[1];
    return (trail >= 0x80 && trail <= 0xFE) ? 2 : 1;
}

// Returns 2 only when a lead byte has a trail byte after it inside the text. This keeps a run from
// ending between the two bytes of a pair, even when the trail byte is below 0x80.
std::size_t CharLength(std::string_view text, std::size_t at) {
    return (IsGbkLeadByte(text[at]) && at + 1 < text.size() && IsGbkTrailByte(text[at + 1])) ? 2
                                                                                             : 1;
}

// Holds one iconv descriptor, opened in the constructor and closed in the destructor. Copying is
// deleted because a copy would close the same descriptor twice.
class Reference {
public:
    Reference(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Reference() { iconv_close(cd_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    std::size_t ConvertiblePrefix(std::string_view input) {
        // Resets the conversion state so that nothing left from an earlier call affects this
        // input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            // E2BIG only means the scratch buffer is full, so the loop converts again with an
            // emptied buffer. Any other error stops at the first byte iconv cannot take, and the
            // bytes consumed so far form the prefix.
            if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) &&
                errno != E2BIG) {
                break;
            }
        }
        return input.size() - inLeft;
    }

    // Converts one run. On each rejection it appends the replacement, skips badLength bytes
    // (capped at what is left) and resets the state, so conversion goes on after every bad
    // sequence.
    void Run(std::string_view input, std::string_view replacement,
             std::size_t (*badLength)(const char*, std::size_t), std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            // Output produced before a failure is kept, since it comes before the rejected bytes.
            out.append(buffer, outPtr - buffer);
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                const std::size_t skip = std::min(badLength(in, inLeft), inLeft);
                out.append(replacement);
                in += skip;
                inLeft -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

    // Copies ASCII stretches unchanged and hands each run of high bytes to Run with the
    // replacement and skip rule for the direction. For GBK input a run grows by CharLength, so a
    // lead byte takes its trail byte into the run even when that byte is ASCII.
    std::string Convert(std::string_view input, bool fromGbk) {
        std::string out;
        std::size_t at = 0;
        while (at < input.size()) {
            std::size_t end = at;
            while (end < input.size() && static_cast<unsigned char>(input[end]) < 0x80) ++end;
            out.append(input.substr(at, end - at));
            at = end;
            while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x80) {
                end += fromGbk ? CharLength(input, end) : 1;
            }
            if (end > at) {
                Run(input.substr(at, end - at), fromGbk ? "\xEF\xBF\xBD" : "?",
                    fromGbk ? BadGbkLength : BadUtf8Length, out);
            }
            at = end;
        }
        return out;
    }

    // Builds the expected value of SafeGbkText. NUL bytes are dropped from ASCII stretches. Within
    // a high-byte run, the longest prefix iconv accepts is kept, one '?' stands for each rejected
    // sequence, and the rest is tried again.
    std::string Safe(std::string_view text) {
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = at;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) {
                if (text[end] != '\0') out.push_back(text[end]);
                ++end;
            }
            at = end;
            while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
                end += CharLength(text, end);
            }
            std::string_view run = text.substr(at, end - at);
            while (!run.empty()) {
                std::size_t limit = 0;
                // A 0x80 byte ends the part handed to iconv. When the whole part converted (good
                // == limit), the next byte is that 0x80, and it is replaced and skipped as a
                // single byte.
                while (limit < run.size() && static_cast<unsigned char>(run[limit]) != 0x80) {
                    limit += CharLength(run, limit);
                }
                const std::size_t good = ConvertiblePrefix(run.substr(0, limit));
                out.append(run.substr(0, good));
                run.remove_prefix(good);
                if (run.empty()) break;
                out.push_back('?');
                const std::size_t bad = good == limit ? 1 : BadGbkLength(run.data(), run.size());
                run.remove_prefix(std::min(bad, run.size()));
            }
            at = end;
        }
        return out;
    }

private:
    iconv_t cd_;
};

// Writes each byte as two uppercase hex digits and a space, so 'a' followed by 0x81 gives "61 81
// ". The buffer of 4 holds the two digits, the space and the terminating NUL.
std::string Hex(std::string_view bytes) {
    std::string out;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

// Encodes a code point into UTF-8 without checking for surrogates, which the caller skips.
// Example: U+00E9 gives C3 A9.
std::string Utf8Of(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Tries every lead byte from 0x80 with every following byte. Trail 0x100 stands for the lead byte
// alone at the end, so 128 × 257 inputs are each checked on their own and framed by other text.
TEST(GbkTable, EveryGbkCodeConvertsAsTheCLibraryConvertsIt) {
    Reference toUtf8("UTF-8", "GBK");
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0x100; ++trail) {
            std::string gbk(1, static_cast<char>(lead));
            if (trail <= 0xFF) gbk += static_cast<char>(trail);
            // Alone, and between other text as it comes in a title.
            for (const std::string& text : {gbk, "a" + gbk + "\xB0\xA1" + gbk + "z"}) {
                ASSERT_EQ(GbkToUtf8(text), toUtf8.Convert(text, true)) << Hex(text);
                ASSERT_EQ(SafeGbkText(text), toUtf8.Safe(text)) << Hex(text);
            }
        }
    }
}

TEST(GbkTable, EveryCodePointConvertsAsTheCLibraryConvertsIt) {
    Reference toGbk("GBK", "UTF-8");
    // Each scalar value from U+0001 to U+10FFFF, except surrogates, is encoded and compared. The
    // first mismatch stops the test.
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        const std::string utf8 = Utf8Of(code);
        ASSERT_EQ(Utf8ToGbk(utf8), toGbk.Convert(utf8, false)) << Hex(utf8);
    }
    // Forms that are no UTF-8: surrogates, overlong forms, beyond U+10FFFF, cut short.
    const std::string bad[] = {"\xED\xA0\x80",
                               "\xED\xBF\xBF",
                               "\xC0\xAF",
                               "\xC1\xBF",
                               "\xE0\x80\xAF",
                               "\xE0\x9F\xBF",
                               "\xF0\x8F\xBF\xBF",
                               "\xF4\x90\x80\x80",
                               "\xF5\x80\x80\x80",
                               "\xF8\x88\x80\x80\x80",
                               "\xE4\xB8",
                               "\xE4\xB8\xE4\xB8\xAD",
                               "\x80",
                               "\xBF\xBF",
                               "\xFE\xFF"};
    for (const std::string& text : bad) {
        // Each bad form is tried alone, between ASCII letters, and followed by a valid three-byte
        // sequence. The skip length then decides how much of the following text survives the
        // conversion.
        for (const std::string& framed : {text, "a" + text + "z", text + "\xE4\xB8\xAD"}) {
            EXPECT_EQ(Utf8ToGbk(framed), toGbk.Convert(framed, false)) << Hex(framed);
        }
    }
}

// Random strings of 1 to 12 bytes go through all three conversions against the reference. The
// fixed seed makes a failing input, printed in hex, repeat on the next run.
TEST(GbkTable, RandomBytesConvertAsTheCLibraryConvertsThem) {
    Reference toUtf8("UTF-8", "GBK");
    Reference toGbk("GBK", "UTF-8");
    std::mt19937 random(20261215);
    // Bytes weighted towards the ranges where GBK and UTF-8 characters live.
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> any(0, 0xFF);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) {
            // About three bytes in four come from 0x80..0xFF, so most strings are high-byte runs
            // where the error handling of both directions is exercised.
            text += static_cast<char>(kind(random) == 0 ? any(random) : high(random));
        }
        ASSERT_EQ(GbkToUtf8(text), toUtf8.Convert(text, true)) << Hex(text);
        ASSERT_EQ(SafeGbkText(text), toUtf8.Safe(text)) << Hex(text);
        ASSERT_EQ(Utf8ToGbk(text), toGbk.Convert(text, false)) << Hex(text);
    }
}

}  // namespace
}  // namespace tessaloom
