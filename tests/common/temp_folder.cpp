/*
 * Makes and removes the per-test folders. TempParent picks the parent: TESSALOOM_HOME when it is
 * set, else the system temporary folder, else "/tmp". The constructor makes a folder below that
 * parent with a name no other folder there has, and the destructor removes it with its content
 * unless Keep was called. ReadFile wraps ReadWholeFile for tests that only want a file's bytes.
 */
#include "common/temp_folder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "support/file_io.h"

namespace tessaloom::testsupport {

std::string TempParent() {
    const std::string home = platform::EnvironmentValue("TESSALOOM_HOME");
    if (!home.empty()) return home;
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    // When temp_directory_path fails, "/tmp" is used instead of an empty parent, which would make
    // the folder name start at the root ("/tessaloom-test-...").
    return error ? std::string("/tmp") : platform::Utf8Path(system);
}

TempFolder::TempFolder() : TempFolder(TempParent()) {}

TempFolder::TempFolder(const std::string& parent) {
    std::error_code error;
    // Errors are ignored here; a parent that cannot be made shows up later as an empty Path().
    std::filesystem::create_directories(platform::FsPath(parent), error);
    // A name no other test (of this process or another) has: the process, a count, the time.
    static std::atomic<unsigned> count{0};
    // `now` is read once, so the attempts differ only in the count. The count is static and
    // atomic, so TempFolders made at the same time in one process never get the same number.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = parent + "/tessaloom-test-" +
                                 std::to_string(platform::CurrentProcessId()) + "-" +
                                 std::to_string(count++) + "-" + std::to_string(now % 1000000);
        if (platform::MakeFolder(path)) {
            path_ = path;
            return;
        }
        // Only a name that is already taken is worth another attempt; any other failure gives up
        // and leaves path_ empty.
        if (errno != EEXIST) return;
    }
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error_code overload keeps a failed removal in the destructor from throwing; the folder
    // is then left behind.
    if (!path_.empty() && !keep_) std::filesystem::remove_all(platform::FsPath(path_), error);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

}  // namespace tessaloom::testsupport
