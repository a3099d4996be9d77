// Paths as the core splits and joins them, in one place. Linux separates folders by "/";
// Windows by "/" or "\", and a path there may begin with a drive ("C:\", or "C:" for that
// drive's current folder) or a share ("\\server\share\"). Paths are UTF-8, where a "\" byte is
// always the character, never part of another one (in GBK it can be).
//
// Each function takes the style of the system the program runs on unless told another, so
// that the tests on Linux try the Windows rules as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaloom::platform {

enum class PathStyle { Posix, Windows };

// The style of the system the program runs on.
PathStyle NativePathStyle();

bool IsSeparator(char c, PathStyle style = NativePathStyle());

// How many bytes at the start name the root: "/" on Linux; on Windows "C:\", "C:", "\" or
// "\\server\share\". 0 for a relative path.
std::size_t RootLength(std::string_view path, PathStyle style = NativePathStyle());

struct PathParts {
    std::string_view folder;  // up to and including the last separator (or the drive "C:");
                              // empty for a bare name
    std::string_view name;    // what follows it
};
PathParts SplitPath(std::string_view path, PathStyle style = NativePathStyle());

// The folder holding what the path names, as a path that can be opened: "." for a bare name,
// the root as it is ("/", "C:\"), "D:." for "D:name".
std::string FolderOf(std::string_view path, PathStyle style = NativePathStyle());

// The path without separators at its end; a root keeps its own ("/", "C:\").
std::string WithoutTrailingSeparators(std::string_view path, PathStyle style = NativePathStyle());

// The local path that the path of a "file:" address names: itself, but on Windows without
// the "/" before a drive ("/C:/conf/" is "C:/conf/").
std::string_view PathOfFileAddress(std::string_view addressPath,
                                   PathStyle style = NativePathStyle());

// Whether the name is one entry of a folder and nothing else: not empty, neither "." nor "..",
// without a separator, and on Windows without the ":" of a drive or a file's stream.
bool IsPlainName(std::string_view name, PathStyle style = NativePathStyle());

}  // namespace tessaloom::platform
