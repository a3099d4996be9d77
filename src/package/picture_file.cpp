/*
 * Writes a picture under a temporary name made unique by process id and a per-process counter,
 * then moves it over the target. The first failure's errno is kept, the temporary is removed and
 * that error's text is returned; an empty string means written.
 */
#include "package/picture_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tessaloom {

std::string WritePictureFile(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary = path + ".part-" + std::to_string(platform::CurrentProcessId()) +
                                  "-" + std::to_string(counter.fetch_add(1));
    const int fd = platform::OpenFile(temporary, platform::OpenMode::CreateNew);
    if (fd < 0) return std::strerror(errno);
    int failure = platform::WriteAll(fd, bytes) ? 0 : errno;
    if (!platform::CloseFile(fd) && failure == 0) failure = errno;
    if (failure == 0 && platform::MoveOver(temporary, path)) return {};
    if (failure == 0) failure = errno;
    platform::RemoveFile(temporary);
    return std::strerror(failure);
}

}  // namespace tessaloom
