// The platform layer on Windows (10 and later), every path through the wide-character calls.
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <share.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "app/process_tuning.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace tessaloom::platform {
namespace {

// The first call measures and the second converts; an empty input returns early, since a size of 0
// also means failure.
std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// The same two steps from UTF-16 to UTF-8.
std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// Folders separated by "/", as the core joins them.
std::string ForwardSlashes(std::string path) {
    // A "\" byte in UTF-8 is only ever that character, so replacing bytes cannot split another
    // character.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// errno for the last failed Windows call.
void SetErrnoFromLastError() {
    // Must run straight after the failing call, before another Windows call overwrites the last
    // error; codes not listed become EIO.
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_WRITE_PROTECT:
            errno = EROFS;
            break;
        case ERROR_DIRECTORY:
            errno = ENOTDIR;
            break;
        case ERROR_CANT_RESOLVE_FILENAME:
            errno = ELOOP;
            break;
        default:
            errno = EIO;
            break;
    }
}

// Reparse points are not told apart here; InspectOwn marks them itself.
FileInfo InfoFromAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    FileInfo out;
    out.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
               : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? FileKind::Other
                                                                  : FileKind::Regular;
    out.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return out;
}

// Whether a file can be made in the folder: one is made there and goes again on closing.
bool ProbeFolder(const std::wstring& folder) {
    // The process id in the name keeps two processes from colliding; CREATE_NEW never touches an
    // existing file, and DELETE_ON_CLOSE removes the probe at CloseHandle.
    std::wstring probe = folder + L"\\.tessaloom-probe-" + std::to_wstring(GetCurrentProcessId());
    HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

// OpenFile for Links::Refuse: CreateFileW opens a reparse point (a symbolic link, a junction)
// as itself, which is then refused, rather than what it names.
int OpenOwnFile(const std::wstring& path, OpenMode mode) {
    // Read and TruncateExisting need the file to exist, CreateNew needs it absent, and the two
    // other modes take it either way.
    DWORD disposition = OPEN_EXISTING;
    if (mode == OpenMode::CreateNew) disposition = CREATE_NEW;
    // Not CREATE_ALWAYS: it would empty the file before it could be looked at.
    if (mode == OpenMode::CreateOrTruncate || mode == OpenMode::CreateOrKeep) {
        disposition = OPEN_ALWAYS;
    }
    const bool reading = mode == OpenMode::Read;
    HANDLE handle =
        CreateFileW(path.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        SetErrnoFromLastError();
        CloseHandle(handle);
        return -1;
    }
    // The refusal happens only after the open, since a reparse point is known only from the opened
    // handle.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(handle);
        errno = ELOOP;
        return -1;
    }
    // Truncation comes only after the reparse check; a new handle stands at offset 0, so
    // SetEndOfFile empties the file.
    if ((mode == OpenMode::CreateOrTruncate || mode == OpenMode::TruncateExisting) &&
        !SetEndOfFile(handle)) {
        SetErrnoFromLastError();
        CloseHandle(handle);
        return -1;
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (reading ? _O_RDONLY : 0));
    if (fd < 0) CloseHandle(handle);
    return fd;
}

// The volume and file index of a handle: what tells one file from another.
bool IdentityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    // An invalid handle, as from a failed open or a bad descriptor, counts as no identity.
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
}

// The console's handler runs on a thread of its own: both are atomic.
std::atomic<std::atomic<int>*> stopCount{nullptr};
// The handler cannot see the object's every_, so the choice is copied here for it.
std::atomic<bool> stopEvery{false};

// TRUE means the event was handled; FALSE passes it to the next handler, whose default ends the
// process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    std::atomic<int>* count = stopCount.load();
    if (count == nullptr) return FALSE;
    // Ctrl-C always counts; Ctrl-Break only with `every`.
    if (event == CTRL_C_EVENT || (stopEvery && event == CTRL_BREAK_EVENT)) {
        count->fetch_add(1, std::memory_order_relaxed);
        return TRUE;
    }
    if (stopEvery &&
        (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)) {
        // Windows ends the process when this returns, and after about five seconds in any
        // case: the run has that long to write what is done.
        count->fetch_add(1, std::memory_order_relaxed);
        // 4.5 seconds stays inside the roughly five that Windows allows before ending the process.
        Sleep(4500);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Built from UTF-16, so the name is never read in the ANSI code page.
std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(Wide(path)); }

std::string Utf8Path(const std::filesystem::path& path) {
    // Separators come back as "/", matching the paths the core joins.
    return ForwardSlashes(Utf8(path.native()));
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well; a failure after a successful open is
// reported as EIO, since its cause is not mapped.
FileInfo Inspect(const std::string& path) {
    // Through a handle, so that a link is followed to what it names.
    HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FileInfo out;
        SetErrnoFromLastError();
        out.error = errno;
        return out;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    const bool ok = GetFileInformationByHandle(handle, &data);
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    FileInfo out;
    if (!ok) {
        out.error = EIO;
        return out;
    }
    // A device or pipe is not a disk file, so it comes out Other even when it is not a folder.
    out.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
               : type == FILE_TYPE_DISK                           ? FileKind::Regular
                                                                  : FileKind::Other;
    out.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return out;
}

FileInfo InspectOwn(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // GetFileAttributesExW reports a link itself rather than its target, which is why its reparse
    // attribute is checked below.
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        FileInfo out;
        SetErrnoFromLastError();
        out.error = errno;
        return out;
    }
    FileInfo out = InfoFromAttributes(data);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) out.kind = FileKind::Other;
    return out;
}

FileInfo InspectOpen(int fd) {
    struct _stat64 info {};
    FileInfo out;
    if (_fstat64(fd, &info) != 0) {
        out.error = errno;
        return out;
    }
    // The C runtime's own fstat, which sets errno itself on failure.
    out.kind = (info.st_mode & _S_IFMT) == _S_IFDIR   ? FileKind::Folder
               : (info.st_mode & _S_IFMT) == _S_IFREG ? FileKind::Regular
                                                      : FileKind::Other;
    out.size = static_cast<std::uint64_t>(info.st_size);
    return out;
}

int OpenFile(const std::string& path, OpenMode mode, Links links) {
    // A refused link needs CreateFileW's flags, which _wsopen_s cannot take.
    if (links == Links::Refuse) return OpenOwnFile(Wide(path), mode);
    // _O_NOINHERIT keeps the descriptor out of programs started later.
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode) {
        case OpenMode::Read:
            flags |= _O_RDONLY;
            break;
        case OpenMode::CreateNew:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            break;
        case OpenMode::CreateOrTruncate:
            flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
            break;
        case OpenMode::CreateOrKeep:
            flags |= _O_WRONLY | _O_CREAT;
            break;
        case OpenMode::TruncateExisting:
            flags |= _O_WRONLY | _O_TRUNC;
            break;
    }
    int fd = -1;
    // Others may read, write, rename and remove the file while it is open, as on Linux.
    if (_wsopen_s(&fd, Wide(path).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
        return -1;
    }
    return fd;
}

long long ReadSome(int fd, char* buffer, std::size_t size) {
    // _read takes an unsigned count and returns an int, so at most 1 GiB (1 << 30) is asked for: a
    // 3 GiB buffer is filled over several calls.
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    return _read(fd, buffer, chunk);
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // The same 1 GiB cap; the loop writes the rest in further calls.
        const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
        const int n = _write(fd, bytes.data() + done, chunk);
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// _commit flushes the file's buffers to the disk.
bool SyncFile(int fd) { return _commit(fd) == 0; }

bool TruncateFile(int fd, std::uint64_t size) {
    // _chsize_s takes a 64-bit size, so files over 2 GiB can be cut.
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

bool SeekToEnd(int fd) { return _lseeki64(fd, 0, SEEK_END) >= 0; }

bool CloseFile(int fd) { return _close(fd) == 0; }

bool TryLockFile(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    OVERLAPPED whole{};
    // Offset 0 in `whole` with MAXDWORD for both halves of the length covers any size the file can
    // reach. Such locks belong to the handle, so another handle in this process conflicts too.
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
        return true;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
        errno = EWOULDBLOCK;
    } else {
        SetErrnoFromLastError();
    }
    return false;
}

bool IsSameFile(int fd, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (!IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), held)) return false;
    // FILE_FLAG_OPEN_REPARSE_POINT, so a link at the end is compared as itself; the volume serial
    // and file index together name one file.
    HANDLE handle =
        CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool ok = IdentityOf(handle, named);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return ok && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    // The mode is widened too, since _wfopen takes both as wide strings.
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

PathStyle NativePathStyle() { return PathStyle::Windows; }

std::string FileAddress(const std::string& absolutePath) {
    std::string address = "file:///" + absolutePath;
    for (char& c : address) {
        if (c == '/' && &c - address.data() >= 8) c = '\\';
    }
    return address;
}

bool MoveOver(const std::string& from, const std::string& to) {
    // A rename within the volume: the old file or the new one, never a mix. Write-through, so
    // that the rename is on the disk when the call returns.
    // The target can be held for a moment by another replace of the same name, a virus
    // scanner or the indexer: Windows then says access denied or a sharing violation, and the
    // same call succeeds a little later. A bounded number of tries, about a second in all.
    const std::wstring source = Wide(from);
    const std::wstring target = Wide(to);
    // Up to 21 tries with 20 pauses of 10, 15, up to 105 ms between them: 1150 ms in all.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        // Any other error ends it at once; the 21st failure ends it too.
        if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            break;
        }
        Sleep(static_cast<DWORD>(10 + attempt * 5));
    }
    SetErrnoFromLastError();
    return false;
}

// These C runtime calls set errno themselves.
bool RemoveFile(const std::string& path) { return _wunlink(Wide(path).c_str()) == 0; }

bool RemoveFolder(const std::string& path) { return _wrmdir(Wide(path).c_str()) == 0; }

bool MakeFolder(const std::string& path) { return _wmkdir(Wide(path).c_str()) == 0; }

// Permissions on Windows are told only by trying.
bool CanWriteInFolder(const std::string& folder) { return ProbeFolder(Wide(folder)); }

// The same probe as CanWriteInFolder.
bool CanMakeFileIn(const std::string& folder) { return ProbeFolder(Wide(folder)); }

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW data{};
    // "folder\*" matches every entry; the reparse attribute is tested first, so a linked folder is
    // Other, as on Linux.
    HANDLE find = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = data.dwFileAttributes;
        const FileKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Other
                              : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::Folder
                                                                          : FileKind::Regular;
        // Appends without clearing `entries`, as the POSIX form does.
        entries.push_back({Utf8(name), kind});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessIsRunning(long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means a process has the number but may not be queried by this user, so it
    // counts as running.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while some handle to it is held; its exit code
    // then tells it apart.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::string EnvironmentValue(const char* name) {
    // _wgetenv reads the environment in UTF-16, so values outside the ANSI code page survive.
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    return value ? Utf8(value) : std::string();
}

std::string DefaultProgramFolder() {
    // Beside the program, where its files have always been; where that folder cannot be
    // written (Program Files), the user's own application data.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        // When the name does not fit, the length returned equals the buffer's size, so the buffer
        // doubles (260, 520, 1040) until it fits; 0 is a failure.
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) break;
        if (length < program.size()) {
            program.resize(length);
            const std::size_t slash = program.find_last_of(L"\\/");
            if (slash != std::wstring::npos) {
                const std::wstring folder = program.substr(0, slash);
                // "C:\Tools\tl.exe" is probed as "C:\Tools" and returned as "C:/Tools".
                if (ProbeFolder(folder)) return ForwardSlashes(Utf8(folder));
            }
            break;
        }
        program.resize(program.size() * 2);
    }
    const std::string local = EnvironmentValue("LOCALAPPDATA");
    // With LOCALAPPDATA unset this is "./Tessaloom", relative to the working folder.
    return ForwardSlashes((local.empty() ? std::string(".") : local) + "/Tessaloom");
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    // The wide command line is parsed again, and argv is used only when that fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void PrepareConsole() {
    // The code page of output set here applies to the console, not to the output's bytes.
    SetConsoleOutputCP(CP_UTF8);
    // The progress line is redrawn with "\r" and the sequence that clears the line.
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // Only a console handle takes a mode; when standard error is redirected nothing changes.
    if (error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails on a file or a pipe, which is what tells a console apart.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // The width of the visible window, not of the buffer: Left 0 and Right 119 give 120.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

StopRequests::StopRequests(std::atomic<int>& count, bool every) : every_(every) {
    // Both are stored before the handler is registered, so an event arriving at once finds them.
    stopCount.store(&count);
    stopEvery.store(every);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests() {
    // The handler is removed first, so it never runs with a cleared counter.
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    stopCount.store(nullptr);
}

// Microsoft's localtime_s takes its arguments in the reverse order and returns 0 on success.
bool LocalTimeOf(std::time_t when, std::tm& parts) { return localtime_s(&parts, &when) == 0; }

// std::string_view::rfind, which returns npos for an empty view as well.
std::size_t FindLastByte(std::string_view bytes, char byte) { return bytes.rfind(byte); }

void TuneHeap() {
    // The C runtime's heap hands large blocks back to the system by itself.
}

bool Md5Digest(std::string_view bytes, unsigned char (&digest)[16]) {
    // Windows' own cryptography (CNG): there is no OpenSSL on Windows.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes at most 4 GB at a time.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const std::size_t left = bytes.size() - done;
        // 0x40000000 is 1 GiB, well under the limit of a ULONG length.
        const ULONG chunk = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
        ok = BCRYPT_SUCCESS(BCryptHashData(
            hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), chunk, 0));
        done += chunk;
    }
    // Finishing is skipped when a step before has failed.
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
    // The hash is destroyed only when it was created; the provider, opened above, is always
    // closed.
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

}  // namespace tessaloom::platform

namespace tessaloom {

// Binds to the lowest processor in the process's mask: ~process + 1 is its two's complement, so
// the AND keeps the lowest set bit, and 0b1100 gives 0b0100.
bool BindToFirstProcessor() {
    DWORD_PTR process = 0, system = 0;
    // An empty mask gives no processor to bind to.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return false;
    }
    // The process's mask binds its threads, those started before and after alike.
    return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)) != 0;
}

// Gives unused heap memory back to the system.
void TrimMemory() { _heapmin(); }

}  // namespace tessaloom
