// What differs between Linux and Windows, in one place: files by their UTF-8 paths, processes,
// the environment and the program folder, the console and the stopping signals, the heap, and
// the MD5 digest. posix.cpp and windows.cpp hold the two forms side by side; nothing else in
// the core or the command line asks which system it runs on.
//
// Paths are UTF-8 on both systems. The core joins folders by "/", which Windows takes as well
// as "\"; a path given by the user may hold either there, and paths.h splits both. On Windows
// every call goes through the wide-character form, so that names in Chinese open as they are.
// Failures leave the reason in errno, as the C library's calls do.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::platform {

// --- Files

// The path for std::filesystem and the file streams.
std::filesystem::path FsPath(const std::string& path);
// A std::filesystem path as UTF-8.
std::string Utf8Path(const std::filesystem::path& path);

enum class FileKind { Missing, Folder, Regular, Other };
struct FileInfo {
    FileKind kind = FileKind::Missing;
    std::uint64_t size = 0;
    int error = 0;  // errno when the kind is Missing: ENOENT, or why it could not be looked at
};
// What is at the path, following symbolic links.
FileInfo Inspect(const std::string& path);
// The same without following a symbolic link at the end of the path (which is Other).
FileInfo InspectOwn(const std::string& path);
// What an open file is.
FileInfo InspectOpen(int fd);

enum class OpenMode {
    Read,              // an existing file, to read
    CreateNew,         // a new file to write; fails when the name exists
    CreateOrTruncate,  // to write, emptied
    CreateOrKeep,      // to write, its content kept
    TruncateExisting,  // an existing file, to write, emptied
};
// What OpenFile does with a symbolic link (on Windows any reparse point) at the end of the
// path.
enum class Links {
    Follow,  // opens the file it names
    Refuse,  // fails with errno ELOOP, the link left as it is; and reading a FIFO does not wait
             // for its writer
};
// A file descriptor (the C runtime's on Windows): binary, not inherited by programs started
// later, writable by the owner and readable by others when created. -1 on failure.
int OpenFile(const std::string& path, OpenMode mode, Links links = Links::Follow);
// Reads up to `size` bytes; 0 at the end, -1 on failure (an interrupted read is tried again).
long long ReadSome(int fd, char* buffer, std::size_t size);
bool WriteAll(int fd, std::string_view bytes);
// The file's content on the disk.
bool SyncFile(int fd);
bool TruncateFile(int fd, std::uint64_t size);
bool SeekToEnd(int fd);
bool CloseFile(int fd);
// Takes the system's exclusive lock on the open file without waiting; it is let go when the
// file is closed or its process ends. False with errno EWOULDBLOCK when another open file (of
// this process or another) holds it.
bool TryLockFile(int fd);
// Whether the open file is the one the path names now (a link at the end of the path is not
// followed).
bool IsSameFile(int fd, const std::string& path);
// A standard C stream on the file (fopen's modes).
std::FILE* OpenStream(const std::string& path, const char* mode);

// The address of a local file as descriptions name their pictures: "file://" and the absolute
// path on Linux; on Windows "file:///" and the path with Windows' "\" separators, the form
// the listing manager reads there.
std::string FileAddress(const std::string& absolutePath);

// Puts `from` in the place of `to` in one step: a reader sees the old file or the new one,
// never a mix. Both are in the same folder.
bool MoveOver(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);
// One folder, its parent existing; errno EEXIST when something has the name.
bool MakeFolder(const std::string& path);
// Whether the folder's permissions let files be made in it.
bool CanWriteInFolder(const std::string& folder);
// Whether a file can be made in the folder, found by making one and removing it again.
bool CanMakeFileIn(const std::string& folder);

struct FolderEntry {
    std::string name;
    FileKind kind;  // a symbolic link is Other
};
// The folder's entries without "." and ".."; false when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// --- Processes, environment, program folder

long CurrentProcessId();
// Whether a process of that number runs (one of another user included).
bool ProcessIsRunning(long pid);
// An environment variable in UTF-8; empty when unset.
std::string EnvironmentValue(const char* name);
// The program folder when neither --home nor TESSALOOM_HOME names one, without a trailing "/".
std::string DefaultProgramFolder();
// The command line's arguments in UTF-8 (Windows hands them over in UTF-16).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// --- Console

// Makes standard output and standard error take UTF-8 and the progress line's control
// sequences; call once at the start.
void PrepareConsole();
bool StandardErrorIsTerminal();
// The width of the terminal on standard error; 0 when it cannot be told.
int TerminalColumns();

// While it lives, each request to stop adds one to `count` instead of ending the process:
// Ctrl-C, and with `every` also the others that mean "stop" (POSIX: SIGTERM from a service
// manager and SIGHUP from a closed terminal; Windows: Ctrl-Break and the console window's
// closing, after which Windows ends the process within seconds).
class StopRequests {
public:
    StopRequests(std::atomic<int>& count, bool every);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    bool every_;
};

// The local time of a moment, as localtime does, from any thread; false when it has none.
bool LocalTimeOf(std::time_t when, std::tm& parts);

// --- Bytes

// The place of the last `byte` in the bytes; npos when there is none. The C library's
// vectorised search where it has one (memrchr; Windows' C runtime has none).
std::size_t FindLastByte(std::string_view bytes, char byte);

// --- Heap, processors, digest

// Settings of the heap for a process that reads answers of many megabytes in several threads.
void TuneHeap();
// MD5 (RFC 1321) of the bytes; false when the system cannot compute it.
bool Md5Digest(std::string_view bytes, unsigned char (&digest)[16]);

}  // namespace tessaloom::platform
