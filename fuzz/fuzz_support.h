// Pieces the fuzz targets share: a scratch folder that lives as long as the process, a check
// that fails loudly (libFuzzer keeps the input that trips it), and GBK character walks written
// independently of the library so that the targets can compare against them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaloom::fuzz {

// Aborts with the failed property; libFuzzer reports it as a crash and saves the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// A private folder under TMPDIR (else /dev/shm, else /tmp), made on first use and removed at
// exit. The library's whole-file writes sync to disk; in memory they cost little.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* variable = std::getenv("TMPDIR");
        std::string base = variable && *variable ? variable : "";
        if (base.empty()) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/tessaloom-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

inline bool WriteBytes(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

inline bool LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline bool TrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the character at `at` when the text is read from its start: a lead byte with a
// second byte after it is one character, anything else one byte.
inline std::size_t CharAt(std::string_view text, std::size_t at) {
    return LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                   TrailByte(static_cast<unsigned char>(text[at + 1]))
               ? 2
               : 1;
}

// Whole GBK characters only: ASCII and lead/second-byte pairs, no stray byte.
inline bool IsWellFormedGbk(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            ++at;
        } else if (CharAt(text, at) == 2) {
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

inline bool IsWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int min = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace tessaloom::fuzz
