// The sandbox's picture hosts: real, decodable pictures (small JPEG, PNG and GIF images drawn
// by the sandbox itself), the same bytes for the same address, the format chosen by the
// address's extension; and the broken answers a picture host can give.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom::sandbox {

enum class PictureFormat { Jpeg, Png, Gif, Bmp, Unknown };

// By the extension of the path's last segment: .jpg/.jpeg, .png, .gif, .bmp; anything else
// is Unknown: bytes of no picture format (the catalogue names none such).
PictureFormat PictureFormatOf(std::string_view path);

// A 16 x 16 picture whose colours (and, for a JPEG, embedded comment) come from the path: the
// same path always gives the same bytes, and any image library opens them. An Unknown path
// gives a few hundred to a few thousand bytes of no picture format.
std::string PictureBytes(std::string_view path);

// The three formats drawn from a seed, each a complete image file.
std::string JpegPicture(unsigned seed);
std::string PngPicture(unsigned seed);
std::string GifPicture(unsigned seed);

const char* PictureContentType(PictureFormat format);

// Paths below a "/missing/" folder have no picture: 404 with an empty body.
bool IsMissingPicture(std::string_view path);

// Broken answers by folder: "/empty/" gives 200 with an empty body, "/html/" an error page
// with status 200, "/truncated/" a picture whose connection closes halfway through its body.
enum class BrokenPicture { None, Empty, Html, Truncated };
BrokenPicture BrokenPictureOf(std::string_view path);

}  // namespace tessaloom::sandbox
