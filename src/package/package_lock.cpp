#include "package/package_lock.h"

#include <cerrno>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/file_io.h"

namespace tessaloom {

PackageLock::~PackageLock() { Release(); }

std::string PackageLock::PathFor(const std::string& savePath) {
    const platform::PathParts parts = platform::SplitPath(savePath);
    return std::string(parts.folder) + "." + std::string(parts.name) + ".lock";
}

PackageLock::Result PackageLock::Acquire(const std::string& savePath, std::string& problem) {
    Release();
    const std::string path = PathFor(savePath);
    // The holder removes the file before it lets go: a run that opened the old file just
    // before finds, once it holds the lock, that the path names another file, and tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd =
            platform::OpenFile(path, platform::OpenMode::CreateOrKeep, platform::Links::Refuse);
        if (fd < 0) {
            problem = WriteFailureCause(errno);
            return Result::Failed;
        }
        if (!platform::TryLockFile(fd)) {
            const int error = errno;
            platform::CloseFile(fd);
            if (error == EWOULDBLOCK) return Result::Held;
            problem = WriteFailureCause(error);
            return Result::Failed;
        }
        if (platform::IsSameFile(fd, path)) {
            fd_ = fd;
            path_ = path;
            return Result::Locked;
        }
        platform::CloseFile(fd);
    }
    return Result::Held;
}

void PackageLock::Release() {
    if (fd_ < 0) return;
    platform::RemoveFile(path_);
    platform::CloseFile(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace tessaloom
