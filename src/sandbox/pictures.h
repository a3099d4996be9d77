// The sandbox's picture hosts: deterministic bytes per address, the format chosen by the
// address's extension.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom::sandbox {

enum class PictureFormat { Jpeg, Png, Gif, Bmp, Unknown };

// By the extension of the path's last segment: .jpg/.jpeg, .png, .gif, .bmp; anything else
// gives bytes of no known picture format.
PictureFormat PictureFormatOf(std::string_view path);

// The same path always gives the same bytes (a few hundred to a few thousand).
std::string PictureBytes(std::string_view path);

const char* PictureContentType(PictureFormat format);

// Paths below a "/missing/" folder have no picture: 404 with an empty body.
bool IsMissingPicture(std::string_view path);

}  // namespace tessaloom::sandbox
