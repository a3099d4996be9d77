// A fresh folder per test, removed with everything in it afterwards. It lies below
// TESSALOOM_HOME when CTest sets it, else below the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessaloom::testing {

class TempFolder {
public:
    TempFolder() {
        const char* home = std::getenv("TESSALOOM_HOME");
        std::filesystem::path parent =
            home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        std::string pattern = (parent / "app-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace tessaloom::testing
