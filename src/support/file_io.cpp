#include "support/file_io.h"

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace tessaloom {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = platform::OpenFile(path, platform::OpenMode::Read);
    if (fd < 0) return false;
    if (platform::InspectOpen(fd).kind == platform::FileKind::Folder) {
        platform::CloseFile(fd);
        return false;
    }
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

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary = path + ".tmp-" + std::to_string(platform::CurrentProcessId()) +
                                  "-" + std::to_string(counter.fetch_add(1));
    const int fd = platform::OpenFile(temporary, platform::OpenMode::CreateNew);
    if (fd < 0) return false;
    bool ok = platform::WriteAll(fd, bytes) && platform::SyncFile(fd);
    ok = platform::CloseFile(fd) && ok;
    if (ok && platform::MoveOver(temporary, path)) return true;
    platform::RemoveFile(temporary);
    return false;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            // A drive ("C:") cannot be made, nor always told from a missing folder by errno.
            if (!platform::MakeFolder(partial) && errno != EEXIST &&
                platform::Inspect(partial).kind != platform::FileKind::Folder) {
                return false;
            }
        }
    }
    return platform::Inspect(path).kind == platform::FileKind::Folder;
}

}  // namespace tessaloom
