/*
 * Reads a whole file into bytes, writes bytes through a temporary file that is moved over the
 * target, turns a write's errno into GBK text, and creates a chain of folders. Each file step is a
 * platform call, and errno is read right after a platform call fails. WriteFileAtomically passes
 * its failing errno to WriteFailureCause when a cause string is given.
 */
#include "support/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/gbk_text.h"

namespace tessaloom {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = platform::OpenFile(path, platform::OpenMode::Read);
    if (fd < 0) return false;
    if (platform::InspectOpen(fd).kind == platform::FileKind::Folder) {
        platform::CloseFile(fd);
        return false;
    }
    // The bytes are cleared only after the open succeeded, so a failed open leaves the caller's
    // bytes as they were. A read error later leaves the bytes read so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const long long n = platform::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            platform::CloseFile(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    platform::CloseFile(fd);
    return true;
}

std::string WriteFailureCause(int error) {
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT  // not on Windows
        case EDQUOT:
#endif
            return Gbk("磁盘空间不足");
        case EACCES:
        case EPERM:
            return Gbk("没有写入权限");
        case EROFS:
            return Gbk("文件系统只读");
        case EISDIR:
            return Gbk("该路径是一个文件夹");
        case ENOENT:
        case ENOTDIR:
            return Gbk("文件夹不存在");
        default:
            // Other errors keep the system's own text, which is not converted to GBK.
            return std::strerror(error);
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* cause) {
    static std::atomic<unsigned> counter{0};
    // The process id plus a per-process counter keeps temporaries apart, e.g. "a.txt.tmp-412-0"
    // then "a.txt.tmp-412-1" for two writes from one process.
    const std::string temporary = path + ".tmp-" + std::to_string(platform::CurrentProcessId()) +
                                  "-" + std::to_string(counter.fetch_add(1));
    auto fail = [cause](int error) {
        if (cause) *cause = WriteFailureCause(error);
        return false;
    };
    // A folder standing where the file should go is named as such, not as the temporary
    // file's trouble.
    if (platform::Inspect(path).kind == platform::FileKind::Folder) return fail(EISDIR);
    const int fd = platform::OpenFile(temporary, platform::OpenMode::CreateNew);
    if (fd < 0) return fail(errno);
    int error = 0;
    // Only the first errno is kept, so a close failure after a failed write does not replace it.
    if (!platform::WriteAll(fd, bytes) || !platform::SyncFile(fd)) error = errno;
    if (!platform::CloseFile(fd) && error == 0) error = errno;
    if (error == 0 && platform::MoveOver(temporary, path)) return true;
    if (error == 0) error = errno;
    // On any failure the temporary is removed before the cause is reported.
    platform::RemoveFile(temporary);
    return fail(error);
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    const std::size_t root = platform::RootLength(path);
    for (std::size_t i = root; i <= path.size(); ++i) {
        // A prefix is made at each separator and at the end, but not right after another
        // separator, so "a//b" makes "a" and then "a//b".
        if (i > root && (i == path.size() || platform::IsSeparator(path[i])) &&
            !platform::IsSeparator(path[i - 1])) {
            partial = path.substr(0, i);
            // A folder that is there is not always told by errno (a share's, a drive's).
            if (!platform::MakeFolder(partial) && errno != EEXIST &&
                platform::Inspect(partial).kind != platform::FileKind::Folder) {
                return false;
            }
        }
    }
    // The path must end up a folder, so a file already standing at the path gives false.
    return platform::Inspect(path).kind == platform::FileKind::Folder;
}

}  // namespace tessaloom
