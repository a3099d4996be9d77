// A fresh folder for one test, removed with everything in it when the test is done. It lies
// below TESSALOOM_HOME when CTest sets it, else below the system's temporary folder, unless
// the caller names another parent (a benchmark may want /dev/shm).
#pragma once

#include <string>

namespace tessaloom::testsupport {

class TempFolder {
public:
    TempFolder();
    explicit TempFolder(const std::string& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }
    // "<folder>/<name>"; the file itself is not made.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the folder and its content in place when this goes (to look at afterwards).
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// The parent every TempFolder lies below by default.
std::string TempParent();

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace tessaloom::testsupport
