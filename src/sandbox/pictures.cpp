#include "pictures.h"

#include <cstdint>

namespace tessaloom::sandbox {
namespace {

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

}  // namespace

PictureFormat PictureFormatOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    std::string extension =
        dot == std::string_view::npos ? "" : AsciiLowerCopy(name.substr(dot + 1));
    if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
    if (extension == "png") return PictureFormat::Png;
    if (extension == "gif") return PictureFormat::Gif;
    if (extension == "bmp") return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

std::string PictureBytes(std::string_view path) {
    PictureFormat format = PictureFormatOf(path);
    std::string bytes;
    switch (format) {
        case PictureFormat::Jpeg:
            bytes = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
            break;
        case PictureFormat::Png:
            bytes = std::string("\x89PNG\r\n\x1A\n", 8);
            break;
        case PictureFormat::Gif:
            bytes = "GIF89a";
            break;
        case PictureFormat::Bmp:
            bytes = "BM";
            break;
        // 0x7F begins none of the formats a picture sniffer knows.
        case PictureFormat::Unknown:
            bytes =
                "\x7F"
                "SBX";
            break;
    }
    std::uint64_t state = Fnv1a(path);
    std::size_t length = 200 + static_cast<std::size_t>(state % 3800);
    while (bytes.size() < length) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes.push_back(static_cast<char>(state & 0xFF));
    }
    if (format == PictureFormat::Jpeg) bytes += "\xFF\xD9";
    return bytes;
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
    return "application/octet-stream";
}

bool IsMissingPicture(std::string_view path) {
    return path.find("/missing/") != std::string_view::npos;
}

}  // namespace tessaloom::sandbox
