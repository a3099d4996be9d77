// Splitting and joining paths by the rules of either system: the Windows rules are tried on
// Linux too, and the native ones under Wine.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaloom {
namespace {

using platform::PathStyle;
constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

// One row per path. root is RootLength's count of leading bytes that form the root. folder and
// name are SplitPath's two parts, cut after the last separator. folderOf is FolderOf's result,
// which drops the final separator unless the root owns it, and gives "." when there is no folder
// or nothing follows a drive-relative root.
struct SplitCase {
    PathStyle style;
    const char* path;
    std::size_t root;
    const char* folder;  // SplitPath's folder part
    const char* name;
    const char* folderOf;
};

const SplitCase kSplitCases[] = {
    {kPosix, "p.csv", 0, "", "p.csv", "."},
    {kPosix, "out/p.csv", 0, "out/", "p.csv", "out"},
    {kPosix, "/p.csv", 1, "/", "p.csv", "/"},
    {kPosix, "//p.csv", 1, "//", "p.csv", "/"},
    {kPosix, "/srv/a b/p.csv", 1, "/srv/a b/", "p.csv", "/srv/a b"},
    {kPosix, "out//p.csv", 0, "out//", "p.csv", "out"},
    {kPosix, "out/", 0, "out/", "", "out"},
    {kPosix, "D:\\x\\p.csv", 0, "", "D:\\x\\p.csv", "."},  // a file name on Linux
    {kWindows, "p.csv", 0, "", "p.csv", "."},
    {kWindows, "D:\\x\\p.csv", 3, "D:\\x\\", "p.csv", "D:\\x"},
    {kWindows, "D:/x/p.csv", 3, "D:/x/", "p.csv", "D:/x"},
    {kWindows, "D:\\x/y\\p.csv", 3, "D:\\x/y\\", "p.csv", "D:\\x/y"},
    {kWindows, "D:\\p.csv", 3, "D:\\", "p.csv", "D:\\"},
    {kWindows, "D:p.csv", 2, "D:", "p.csv", "D:."},
    {kWindows, "\\p.csv", 1, "\\", "p.csv", "\\"},
    {kWindows, "x.y\\p.csv", 0, "x.y\\", "p.csv", "x.y"},
    {kWindows, "\\\\host\\share\\p.csv", 13, "\\\\host\\share\\", "p.csv", "\\\\host\\share\\"},
    {kWindows, "\\\\host\\share\\a\\p.csv", 13, "\\\\host\\share\\a\\", "p.csv",
     "\\\\host\\share\\a"},
    {kWindows, "//host/share/p.csv", 13, "//host/share/", "p.csv", "//host/share/"},
    {kWindows, "\\\\host", 6, "\\\\host", "", "\\\\host"},
    // UTF-8 of 数据包 (the package): no byte of it is a separator.
    {kWindows, "C:\\\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85\\p.csv", 3,
     "C:\\\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85\\", "p.csv",
     "C:\\\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85"},
};

TEST(Paths, SplitFolderAndNameByEitherSystemsRules) {
    for (const SplitCase& c : kSplitCases) {
        // The loop body is shared by every row, so the trace labels each failure with its style
        // and path.
        SCOPED_TRACE(std::string(c.style == kPosix ? "posix " : "windows ") + c.path);
        EXPECT_EQ(platform::RootLength(c.path, c.style), c.root);
        const platform::PathParts parts = platform::SplitPath(c.path, c.style);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(platform::FolderOf(c.path, c.style), c.folderOf);
    }
}

TEST(Paths, TrailingSeparatorsGoButARootKeepsItsOwn) {
    struct Case {
        PathStyle style;
        const char* path;
        const char* trimmed;
    };
    // Separators are stripped only down to the root: "///" becomes "/" and "C:\\\\" becomes "C:\",
    // while the share path keeps its last separator because it lies inside the root. Under Posix a
    // trailing backslash is an ordinary byte and stays.
    const Case cases[] = {
        {kPosix, "", ""},
        {kPosix, "/", "/"},
        {kPosix, "///", "/"},
        {kPosix, "/home/u/", "/home/u"},
        {kPosix, "home\\", "home\\"},
        {kWindows, "C:\\", "C:\\"},
        {kWindows, "C:\\\\", "C:\\"},
        {kWindows, "C:/Users/u/", "C:/Users/u"},
        {kWindows, "C:\\Users\\u\\\\", "C:\\Users\\u"},
        {kWindows, "\\", "\\"},
        {kWindows, "\\\\host\\share\\", "\\\\host\\share\\"},
        {kWindows, "out\\", "out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::WithoutTrailingSeparators(c.path, c.style), c.trimmed);
    }
}

TEST(Paths, APlainNameHasNoFolderInIt) {
    struct Case {
        const char* name;
        bool posix;
        bool windows;
    };
    // A plain name must be one usable component. Empty, "." and ".." are refused under both
    // styles, while "..." is accepted. A slash is refused under both styles; a backslash or a
    // colon is refused only under Windows.
    const Case cases[] = {
        {"0123456789abcdef", true, true},
        {"\xE5\x9B\xBE\xE7\x89\x87", true, true},  // 图片
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", true, true},
        {"a/b", false, false},
        {"..\\..\\x", true, false},
        {"\\x", true, false},
        {"C:x", true, false},
        {"x:stream", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::IsPlainName(c.name, kPosix), c.posix);
        EXPECT_EQ(platform::IsPlainName(c.name, kWindows), c.windows);
    }
}

// Under Windows a leading slash is dropped only when a drive letter and colon follow it, so
// /C:/conf/ becomes C:/conf/. Paths without a drive stay as given, and so does every path under
// Posix.
TEST(Paths, AFileAddressNamesADriveOnWindows) {
    EXPECT_EQ(platform::PathOfFileAddress("/srv/conf/", kPosix), "/srv/conf/");
    EXPECT_EQ(platform::PathOfFileAddress("/C:/conf/", kPosix), "/C:/conf/");
    EXPECT_EQ(platform::PathOfFileAddress("/C:/conf/", kWindows), "C:/conf/");
    EXPECT_EQ(platform::PathOfFileAddress("/C:", kWindows), "C:");
    EXPECT_EQ(platform::PathOfFileAddress("/conf/", kWindows), "/conf/");
    EXPECT_EQ(platform::PathOfFileAddress("//host/share/", kWindows), "//host/share/");
}

}  // namespace
}  // namespace tessaloom
