// The platform layer on Linux (and other POSIX systems).
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/process_tuning.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace tessaloom::platform {
namespace {

// A failed stat leaves the kind Missing with errno saved; a link seen through lstat is neither
// folder nor regular, so it comes out Other.
FileInfo InfoOf(int result, const struct stat& info) {
    FileInfo out;
    if (result != 0) {
        out.error = errno;
        return out;
    }
    out.kind = S_ISDIR(info.st_mode)   ? FileKind::Folder
               : S_ISREG(info.st_mode) ? FileKind::Regular
                                       : FileKind::Other;
    out.size = static_cast<std::uint64_t>(info.st_size);
    return out;
}

// HOME first, then the password entry of the real user, and "." when neither gives a folder.
std::string HomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

// "base/name" without a doubled "/" when base is "/".
std::string Join(std::string base, const char* name) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Trailing "/" are removed first, so "/" and "tessaloom" give "/tessaloom" and "a//" gives
    // "a/tessaloom".
    return base + "/" + name;
}

// Read by the handler on whichever thread the signal lands, set by the thread that takes the
// signals: atomic, and lock-free so that a handler may read it.
std::atomic<std::atomic<int>*> stopCount{nullptr};
// A signal handler may touch only lock-free atomics, so a platform where this pointer needs a lock
// fails to build.
static_assert(std::atomic<std::atomic<int>*>::is_always_lock_free);
// Only a relaxed increment: the handler does nothing more, and the counter's owner reads it at its
// own pace.
extern "C" void OnStopSignal(int) {
    if (std::atomic<int>* count = stopCount.load(); count != nullptr) {
        count->fetch_add(1, std::memory_order_relaxed);
    }
}
// SIGINT must stay first: without `every` the loops below take index 0 alone.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Parallel to kStopSignals; the constructor saves each replaced action here and the destructor
// puts it back.
struct sigaction previousActions[3]{};

}  // namespace

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }

std::string Utf8Path(const std::filesystem::path& path) { return path.string(); }

FileInfo Inspect(const std::string& path) {
    struct stat info {};
    const int result = ::stat(path.c_str(), &info);
    return InfoOf(result, info);
}

FileInfo InspectOwn(const std::string& path) {
    struct stat info {};
    const int result = ::lstat(path.c_str(), &info);
    return InfoOf(result, info);
}

FileInfo InspectOpen(int fd) {
    struct stat info {};
    const int result = ::fstat(fd, &info);
    return InfoOf(result, info);
}

int OpenFile(const std::string& path, OpenMode mode, Links links) {
    // O_CLOEXEC is what keeps the descriptor out of programs started later.
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case OpenMode::CreateOrTruncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case OpenMode::CreateOrKeep:
            flags |= O_WRONLY | O_CREAT;
            break;
        case OpenMode::TruncateExisting:
            flags |= O_WRONLY | O_TRUNC;
            break;
    }
    if (links == Links::Refuse) {
        flags |= O_NOFOLLOW;
        // Without O_NONBLOCK, opening a FIFO to read waits until a writer opens it; the flag stays
        // on the descriptor afterwards.
        if (mode == OpenMode::Read) flags |= O_NONBLOCK;
    }
    // 0644 applies only when the file is created, and the process's umask can still take bits
    // away.
    return ::open(path.c_str(), flags, 0644);
}

long long ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // Only EINTR is tried again; any other error and every byte count, 0 included, go back to
        // the caller.
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of 0 bytes would otherwise repeat forever; it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

bool TruncateFile(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SeekToEnd(int fd) { return ::lseek(fd, 0, SEEK_END) >= 0; }

bool CloseFile(int fd) { return ::close(fd) == 0; }

// flock's lock belongs to the open file, so a second open of the same file in this process is
// refused as well.
bool TryLockFile(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool IsSameFile(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    // lstat, so a link at the end of the path is compared as itself; the same device and inode
    // mean the same file.
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

PathStyle NativePathStyle() { return PathStyle::Posix; }

std::string FileAddress(const std::string& absolutePath) { return "file://" + absolutePath; }

bool MoveOver(const std::string& from, const std::string& to) {
    // rename replaces `to` in one step only within one file system.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool CanWriteInFolder(const std::string& folder) {
    // Making a file in a folder needs both write and search permission on it.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CanMakeFileIn(const std::string& folder) {
    // mkstemp fills in the six X with a name of its own and creates the file exclusively, so no
    // existing file is touched.
    std::string probe = folder + "/.tessaloom-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Appends to `entries` without clearing it. Each kind comes from lstat, so links are Other and an
// entry removed between readdir and lstat is Missing.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, InspectOwn(folder + "/" + name).kind});
    }
    ::closedir(dir);
    return true;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessIsRunning(long pid) {
    if (pid <= 0) return false;
    // Signal 0 sends nothing; EPERM means the process exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string DefaultProgramFolder() {
    // Per user by the XDG rules, which ignore a relative XDG_DATA_HOME.
    const std::string dataHome = EnvironmentValue("XDG_DATA_HOME");
    // XDG_DATA_HOME "/data/" gives "/data/tessaloom"; unset or relative, the result is HOME's
    // ".local/share/tessaloom".
    if (!dataHome.empty() && dataHome.front() == '/') return Join(dataHome, "tessaloom");
    return Join(HomeFolder(), ".local/share/tessaloom");
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // The bytes of argv are taken as they are.
    return std::vector<std::string>(argv, argv + argc);
}

// Nothing to set on POSIX systems.
void PrepareConsole() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
    winsize size{};
    // A width of 0 from the ioctl is treated as unknown, as is a failure (standard error not a
    // terminal).
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

StopRequests::StopRequests(std::atomic<int>& count, bool every) : every_(every) {
    // The counter is stored before the handlers go in, so a signal arriving at once finds it.
    // sa_flags is 0, without SA_RESTART, so a blocking call cut short by one of these signals
    // fails with EINTR.
    stopCount.store(&count);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < (every_ ? 3 : 1); ++i) {
        ::sigaction(kStopSignals[i], &action, &previousActions[i]);
    }
}

StopRequests::~StopRequests() {
    // The previous actions go back before the counter is cleared, so a signal in between still
    // finds a valid counter.
    for (int i = 0; i < (every_ ? 3 : 1); ++i) {
        ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
    }
    stopCount.store(nullptr);
}

// localtime_r writes into the caller's struct, unlike localtime's shared one.
bool LocalTimeOf(std::time_t when, std::tm& parts) { return localtime_r(&when, &parts) != nullptr; }

std::size_t FindLastByte(std::string_view bytes, char byte) {
    // An empty view may hold a null pointer, which memrchr must not be given.
    if (bytes.empty()) return std::string_view::npos;
    const void* at = ::memrchr(bytes.data(), byte, bytes.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
}

void TuneHeap() {
    // Answer bodies of many megabytes are mapped and handed back as soon as they are freed.
    // Left to itself the allocator raises this threshold after the first large free and keeps
    // such blocks in each worker thread's arena, so five workers that read large answers would
    // hold several times what their answers need.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

bool Md5Digest(std::string_view bytes, unsigned char (&digest)[16]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The one-step EVP call; MD5 always yields 16 bytes, and any other length is treated as
    // failure.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_md5(), nullptr) != 1 ||
        length != sizeof digest) {
        return false;
    }
    std::memcpy(digest, out, sizeof digest);
    return true;
}

}  // namespace tessaloom::platform

namespace tessaloom {

// Binds the whole process to the lowest-numbered processor it may use: an allowed set of {2, 3}
// binds every thread to 2.
bool BindToFirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            first = cpu;
            break;
        }
    }
    if (first < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // sched_setaffinity binds one thread: walk every thread of the process, so that threads
    // started before (the GUI toolkit's, the HTTP library's) are bound too. New threads inherit
    // the mask of the thread that starts them.
    bool ok = sched_setaffinity(0, sizeof one, &one) == 0;
    // Without /proc the calling thread alone has been bound above.
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            // Only all-digit names are thread ids; "." and ".." stop strtol at once and are
            // skipped.
            if (end == entry->d_name || *end != '\0' || tid <= 0) continue;
            if (sched_setaffinity(static_cast<pid_t>(tid), sizeof one, &one) != 0) ok = false;
        }
        ::closedir(tasks);
    }
    return ok;
}

// Hands free memory at the heap's top, and where it can whole free pages inside it, back to the
// system.
void TrimMemory() { ::malloc_trim(0); }

}  // namespace tessaloom
