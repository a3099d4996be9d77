#include "common/temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessaloom::testsupport {

std::string TempParent() {
    const char* home = std::getenv("TESSALOOM_HOME");
    if (home && *home) return home;
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : system.string();
}

TempFolder::TempFolder() : TempFolder(TempParent()) {}

TempFolder::TempFolder(const std::string& parent) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    std::string pattern = (std::filesystem::path(parent) / "tessaloom-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, error);
}

}  // namespace tessaloom::testsupport
