// A small file system of a test's own (tmpfs), for a full disk: mounted where the test may
// mount one (as root), unmounted when this goes. Linux only: elsewhere none is mounted and
// the tests that need one skip.
#pragma once

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <fstream>
#include <string>

namespace tessaloom::testsupport {

class SmallFileSystem {
public:
    // `folder` must exist; "size=128k" and the like.
    SmallFileSystem(std::string folder, const std::string& size) : folder_(std::move(folder)) {
#ifdef __linux__
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
#else
        (void)size;
#endif
    }
    ~SmallFileSystem() {
#ifdef __linux__
        if (mounted_) ::umount(folder_.c_str());
#endif
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    // Writes `name` until the file system is full: every later write that needs room fails.
    void Fill(const std::string& name) const {
        std::ofstream filler(folder_ + "/" + name, std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            filler.flush();
        }
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace tessaloom::testsupport
