// One run per package at a time. A run holds an exclusive lock on a hidden file beside its
// package ("shop1.csv" -> ".shop1.csv.lock") from its start to its end, in the window and on
// the command line alike; a second run on the same package is refused before any request.
// The lock is the operating system's (flock, LockFileEx), so it never outlives its process: a
// killed run leaves at most the empty file, which the next run locks again.
#pragma once

#include <string>

namespace tessaloom {

class PackageLock {
public:
    enum class Result { Locked, Held, Failed };

    PackageLock() = default;
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

    // The lock file's path of a package path.
    static std::string PathFor(const std::string& savePath);

    // Takes the lock of the package at savePath without waiting. Held: another run (of this
    // or another process) holds it. Failed: the lock file cannot be made; `problem` (GBK)
    // says why.
    Result Acquire(const std::string& savePath, std::string& problem);
    // Removes the lock file and lets the lock go; nothing when none is held.
    void Release();
    bool Holds() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace tessaloom
