/*
 * Splits and trims paths by the Windows or POSIX rules, the style passed in each call, so either
 * set can run on either system. RootLength underlies the rest: SplitPath never cuts inside the
 * root, WithoutTrailingSeparators keeps it whole, and FolderOf builds on both. PathOfFileAddress
 * uses RootLength to test whether a drive follows the address's leading "/".
 */
#include "platform/paths.h"

#include <algorithm>

namespace tessaloom::platform {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the part of a share's root that starts at `from`: the next separator's place, or
// the path's end.
std::size_t NextSeparator(std::string_view path, std::size_t from) {
    while (from < path.size() && !IsSeparator(path[from], PathStyle::Windows)) ++from;
    // The path's size when no separator follows, so callers test for the end by comparing with
    // size().
    return from;
}

}  // namespace

bool IsSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::size_t RootLength(std::string_view path, PathStyle style) {
    if (path.empty()) return 0;
    if (style == PathStyle::Posix) return path.front() == '/' ? 1 : 0;
    // "C:" gives 2 and "C:\x" gives 3; a drive is tested before a leading separator.
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        return path.size() >= 3 && IsSeparator(path[2], style) ? 3 : 2;
    }
    if (!IsSeparator(path[0], style)) return 0;
    // A single leading separator, as in "\x" or "\", is a root of 1.
    if (path.size() < 2 || !IsSeparator(path[1], style)) return 1;
    // "\\server\share\": the server's name, then the share's, each up to its separator.
    const std::size_t server = NextSeparator(path, 2);
    if (server == path.size()) return path.size();
    const std::size_t share = NextSeparator(path, server + 1);
    return share == path.size() ? path.size() : share + 1;
}

PathParts SplitPath(std::string_view path, PathStyle style) {
    std::size_t cut = RootLength(path, style);
    // Searches back only down to the root, so "C:\a\b" cuts at 5 into "C:\a\" and "b", while "C:x"
    // keeps "C:" as its folder.
    for (std::size_t i = path.size(); i > cut; --i) {
        if (IsSeparator(path[i - 1], style)) {
            cut = i;
            break;
        }
    }
    return {path.substr(0, cut), path.substr(cut)};
}

std::string FolderOf(std::string_view path, PathStyle style) {
    const std::string_view folder = SplitPath(path, style).folder;
    if (folder.empty()) return ".";
    std::string out = WithoutTrailingSeparators(folder, style);
    // "D:" alone is the current folder of drive D, which a "\" joined to it would leave.
    if (style == PathStyle::Windows && out.size() == 2 && out[1] == ':') out += '.';
    return out;
}

std::string WithoutTrailingSeparators(std::string_view path, PathStyle style) {
    // At least 1, so "///" on POSIX stays "/" and "a//" becomes "a".
    const std::size_t keep = std::max<std::size_t>(RootLength(path, style), 1);
    while (path.size() > keep && IsSeparator(path.back(), style)) path.remove_suffix(1);
    return std::string(path);
}

std::string_view PathOfFileAddress(std::string_view addressPath, PathStyle style) {
    // "/C:/conf/" loses its "/" because "C:/conf/" has a root of 3; "//srv/x" keeps it, since
    // "/srv/x" has a root of only 1.
    if (style == PathStyle::Windows && addressPath.size() >= 3 && addressPath[0] == '/' &&
        RootLength(addressPath.substr(1), style) >= 2) {
        addressPath.remove_prefix(1);
    }
    return addressPath;
}

bool IsPlainName(std::string_view name, PathStyle style) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // On Windows ":" is refused anywhere in the name, not only after a drive letter.
        if (IsSeparator(c, style) || (style == PathStyle::Windows && c == ':')) return false;
    }
    return true;
}

}  // namespace tessaloom::platform
