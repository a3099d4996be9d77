#include "app/program_folder.h"

#include <mutex>

#include "platform/platform.h"

namespace tessaloom {
namespace {

std::mutex folderLock;
std::string overrideFolder;  // guarded by folderLock

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(folderLock);
        if (!overrideFolder.empty()) return overrideFolder;
    }
    std::string folder = platform::EnvironmentValue("TESSALOOM_HOME");
    if (!folder.empty()) return WithoutTrailingSlashes(folder);
    return platform::DefaultProgramFolder();
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderLock);
    overrideFolder = WithoutTrailingSlashes(folder);
}

}  // namespace tessaloom
