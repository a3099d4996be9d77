#include "app/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace tessaloom {
namespace {

std::mutex folderLock;
std::string overrideFolder;  // guarded by folderLock

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// "base/name" without a doubled "/" when base is "/".
std::string Join(std::string base, const char* name) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + name;
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

}  // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(folderLock);
        if (!overrideFolder.empty()) return overrideFolder;
    }
    std::string folder = Environment("TESSALOOM_HOME");
    if (!folder.empty()) return WithoutTrailingSlashes(folder);
    // The XDG rules ignore a relative XDG_DATA_HOME.
    std::string dataHome = Environment("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome.front() == '/') {
        return Join(dataHome, "tessaloom");
    }
    return Join(HomeFolder(), ".local/share/tessaloom");
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderLock);
    overrideFolder = WithoutTrailingSlashes(folder);
}

}  // namespace tessaloom
