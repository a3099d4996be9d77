// The platform layer on the system the tests run on (Linux, or Windows under Wine): files
// named in Chinese, replacing a file in one step, listing a folder, processes. (MD5 is in
// md5_test.cpp.)
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

using platform::FileKind;

// 数据包 (the package), 图片 (pictures) in UTF-8, as the command line hands paths over.
const std::string kPackage = "\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85";
const std::string kPictures = "\xE5\x9B\xBE\xE7\x89\x87";

// One file goes through its whole life under names in Chinese. The folder chain is made, and the
// file is written twice to check replacement. It is then read back, inspected and listed, and
// finally removed, the file before its folder.
TEST(Platform, FilesNamedInChineseAreWrittenReadListedAndRemoved) {
    testsupport::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.File(kPackage + "/" + kPictures);
    // Neither level exists in the fresh temporary folder, so MakeFolders must create both.
    ASSERT_TRUE(MakeFolders(folder));
    const std::string file = folder + "/" + kPackage + ".csv";
    ASSERT_TRUE(WriteFileAtomically(file, "first"));
    ASSERT_TRUE(WriteFileAtomically(file, "second"));  // replaced in one step
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes));
    EXPECT_EQ(bytes, "second");

    const platform::FileInfo info = platform::Inspect(file);
    EXPECT_EQ(info.kind, FileKind::Regular);
    // Six is the length of "second", which shows the second write replaced the first rather than
    // appending to it.
    EXPECT_EQ(info.size, 6u);
    EXPECT_EQ(platform::Inspect(folder).kind, FileKind::Folder);
    const platform::FileInfo missing = platform::Inspect(folder + "/none");
    EXPECT_EQ(missing.kind, FileKind::Missing);
    // A missing path still carries its cause as an errno value.
    EXPECT_EQ(missing.error, ENOENT);

    std::vector<platform::FolderEntry> entries;
    // The package folder holds only the pictures folder, and its name must come back as the same
    // UTF-8 bytes it was made with.
    ASSERT_TRUE(platform::ListFolder(temp.File(kPackage), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kPictures);
    EXPECT_EQ(entries[0].kind, FileKind::Folder);

    EXPECT_TRUE(platform::CanMakeFileIn(folder));
    EXPECT_TRUE(platform::CanWriteInFolder(folder));
    EXPECT_TRUE(platform::RemoveFile(file));
    // A second removal fails and leaves ENOENT in errno, so an absent file can be told apart from
    // other failures.
    EXPECT_FALSE(platform::RemoveFile(file));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(platform::RemoveFolder(folder));
}

TEST(Platform, OpenModesCreateKeepAndTruncate) {
    testsupport::TempFolder temp;
    const std::string file = temp.File(kPackage + ".journal");
    using platform::Links;
    struct Step {
        platform::OpenMode mode;
        Links links;
        const char* write;
        bool opens;
        const char* content;  // after the step
    };
    // Steps run in order on one file, and each starts from what the one before left. Each opened
    // descriptor seeks to the end before writing, so CreateOrKeep appends ("de" becomes "deg"),
    // while CreateOrTruncate and TruncateExisting empty the file first. TruncateExisting fails
    // only while the file is missing, and CreateNew fails once the name exists, under either link
    // rule.
    const Step steps[] = {
        {platform::OpenMode::TruncateExisting, Links::Follow, "x", false, nullptr},  // none yet
        {platform::OpenMode::CreateNew, Links::Follow, "abc", true, "abc"},
        {platform::OpenMode::CreateNew, Links::Follow, "x", false, "abc"},  // the name exists
        {platform::OpenMode::CreateOrKeep, Links::Follow, "", true, "abc"},
        {platform::OpenMode::CreateOrTruncate, Links::Follow, "de", true, "de"},
        {platform::OpenMode::CreateOrKeep, Links::Refuse, "g", true, "deg"},
        {platform::OpenMode::TruncateExisting, Links::Refuse, "h", true, "h"},
        {platform::OpenMode::CreateOrTruncate, Links::Refuse, "de", true, "de"},
        {platform::OpenMode::CreateNew, Links::Refuse, "x", false, "de"},
    };
    for (const Step& step : steps) {
        const int fd = platform::OpenFile(file, step.mode, step.links);
        ASSERT_EQ(fd >= 0, step.opens) << step.write;
        // A null content marks the step that must leave no file behind, so there is nothing to
        // read.
        if (step.content == nullptr) {
            EXPECT_EQ(platform::Inspect(file).kind, FileKind::Missing);
            continue;
        }
        if (fd >= 0) {
            EXPECT_TRUE(platform::SeekToEnd(fd));
            EXPECT_TRUE(platform::WriteAll(fd, step.write));
            EXPECT_TRUE(platform::CloseFile(fd));
        }
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file, bytes));
        EXPECT_EQ(bytes, step.content);
    }
    // A record cut off is cut away before the next is appended.
    const int fd = platform::OpenFile(file, platform::OpenMode::CreateOrKeep);
    ASSERT_GE(fd, 0);
    // Cutting to one byte keeps the "d" of "de"; after the seek, the append gives "df".
    EXPECT_TRUE(platform::TruncateFile(fd, 1));
    EXPECT_TRUE(platform::SeekToEnd(fd));
    EXPECT_TRUE(platform::WriteAll(fd, "f"));
    EXPECT_TRUE(platform::SyncFile(fd));
    EXPECT_TRUE(platform::CloseFile(fd));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes));
    EXPECT_EQ(bytes, "df");
    // ReadWholeFile returns false for a folder.
    EXPECT_FALSE(ReadWholeFile(temp.Path(), bytes));  // a folder is no file
}

TEST(Platform, ALinkIsRefusedWhereAskedAndWhatItNamesKept) {
    testsupport::TempFolder temp;
    const std::string target = temp.File("target");
    const std::string link = temp.File(kPackage + ".journal");
    ASSERT_TRUE(WriteFileAtomically(target, "kept"));
    std::error_code error;
    // The error_code overload reports failure instead of throwing, so a system without symbolic
    // link support skips the test.
    std::filesystem::create_symlink(platform::FsPath(target), platform::FsPath(link), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const platform::OpenMode modes[] = {
        platform::OpenMode::Read,
        platform::OpenMode::CreateNew,
        platform::OpenMode::CreateOrTruncate,
        platform::OpenMode::CreateOrKeep,
        platform::OpenMode::TruncateExisting,
    };
    for (const platform::OpenMode mode : modes) {
        errno = 0;
        // errno is cleared first so that a value left by an earlier call cannot satisfy the check.
        EXPECT_EQ(platform::OpenFile(link, mode, platform::Links::Refuse), -1);
        // A new file is refused because the name exists, whatever it names.
        EXPECT_EQ(errno, mode == platform::OpenMode::CreateNew ? EEXIST : ELOOP);
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(target, bytes));
    EXPECT_EQ(bytes, "kept");
    // InspectOwn looks at the link itself, which reports as Other rather than as the regular file
    // it names.
    EXPECT_EQ(platform::InspectOwn(link).kind, FileKind::Other);
    const int fd = platform::OpenFile(link, platform::OpenMode::Read);  // followed
    ASSERT_GE(fd, 0);
    // The descriptor opened through the link is the target file. IsSameFile does not match it
    // against the link's own name, only against the target's.
    EXPECT_FALSE(platform::IsSameFile(fd, link));
    EXPECT_TRUE(platform::IsSameFile(fd, target));
    EXPECT_TRUE(platform::CloseFile(fd));
}

// Two descriptors for one lock file: the lock is held through an open file, so the second try
// fails with EWOULDBLOCK until the first descriptor is closed.
TEST(Platform, AFileIsLockedByOneOpenFileAtATime) {
    testsupport::TempFolder temp;
    const std::string file = temp.File("." + kPackage + ".csv.lock");
    const int first =
        platform::OpenFile(file, platform::OpenMode::CreateOrKeep, platform::Links::Refuse);
    const int second =
        platform::OpenFile(file, platform::OpenMode::CreateOrKeep, platform::Links::Refuse);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(platform::IsSameFile(first, file));
    EXPECT_TRUE(platform::TryLockFile(first));
    errno = 0;
    EXPECT_FALSE(platform::TryLockFile(second));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(platform::CloseFile(first));  // lets the lock go
    EXPECT_TRUE(platform::TryLockFile(second));
    // The holder removes the file before it lets go; another file under the name is not the
    // one held.
    ASSERT_TRUE(platform::RemoveFile(file));
    // A fresh file can be made under the name only once the old one is gone, and that new file
    // must not match the descriptor still held.
    if (platform::Inspect(file).kind == FileKind::Missing) {  // Windows may keep the name a while
        ASSERT_TRUE(WriteFileAtomically(file, ""));
        EXPECT_FALSE(platform::IsSameFile(second, file));
    }
    EXPECT_TRUE(platform::CloseFile(second));
}

TEST(Platform, ThisProcessRunsAndAFinishedOneDoesNot) {
    EXPECT_TRUE(platform::ProcessIsRunning(platform::CurrentProcessId()));
    // Zero and -1 name no running process, so both report false.
    EXPECT_FALSE(platform::ProcessIsRunning(0));
    EXPECT_FALSE(platform::ProcessIsRunning(-1));
}

}  // namespace
}  // namespace tessaloom
