/*
 * Resolves the program folder in order of precedence: an override set in the process wins, then
 * the TESSALOOM_HOME environment value, then the platform's default; both the override and the
 * environment value lose their trailing separators.
 */
#include "app/program_folder.h"

#include <mutex>

#include "platform/paths.h"
#include "platform/platform.h"

namespace tessaloom {
namespace {

std::mutex folderLock;
std::string overrideFolder;  // guarded by folderLock

}  // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(folderLock);
        // The lock covers only the override; the environment and default lookups run without it.
        if (!overrideFolder.empty()) return overrideFolder;
    }
    std::string folder = platform::EnvironmentValue("TESSALOOM_HOME");
    if (!folder.empty()) return platform::WithoutTrailingSeparators(folder);
    return platform::DefaultProgramFolder();
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderLock);
    overrideFolder = platform::WithoutTrailingSeparators(folder);
}

}  // namespace tessaloom
