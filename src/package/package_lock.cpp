#include "package/package_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_io.h"

namespace tessaloom {

PackageLock::~PackageLock() { Release(); }

std::string PackageLock::PathFor(const std::string& savePath) {
    const std::size_t slash = savePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : savePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? savePath : savePath.substr(slash + 1);
    return folder + "." + name + ".lock";
}

PackageLock::Result PackageLock::Acquire(const std::string& savePath, std::string& problem) {
    Release();
    const std::string path = PathFor(savePath);
    // The holder removes the file before it lets go: a run that opened the old file just
    // before finds, once it holds the lock, that the path names another file, and tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            problem = WriteFailureCause(errno);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return Result::Held;
            problem = WriteFailureCause(error);
            return Result::Failed;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            return Result::Locked;
        }
        ::close(fd);
    }
    return Result::Held;
}

void PackageLock::Release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace tessaloom
