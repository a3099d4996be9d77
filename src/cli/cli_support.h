// Helpers shared by the commands of tessaloom-cli: the activity log on the
// terminal (UTF-8) and in a log file (GBK, CR LF, as the program holds it), and a progress bar.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/activity_log.h"

namespace tessaloom::cli {

// Control bytes that reach neither the terminal nor a log file: every C0 control but tab, CR
// and LF, and DEL. GBK and UTF-8 never use these bytes inside a character.
bool IsControlByte(unsigned char c);

// GBK text on the terminal: converted to UTF-8, CR LF as LF, and every control byte shown as
// "?".
std::string TerminalText(std::string_view gbk);

// A GBK log line as the log file keeps it: the control bytes shown as "?" as on the terminal,
// and so are a CR or LF that is not part of a CR LF line end.
std::string LogFileText(std::string_view gbk);

// How much a command says on standard error: errors and the summary only, its own lines
// besides (progress, failed items), or the activity log as well.
enum class Verbosity { Quiet, Normal, Verbose };

// Whether a file can be read as an input: it exists, is a regular file of at most maxBytes
// and can be opened. Otherwise false with the reason ("it is a folder").
bool CheckInputFile(const std::string& path, unsigned long long maxBytes, std::string& reason);
// Whether a file can be made at path once the missing folders above it are made: the path is
// no folder, and the nearest folder above it that exists can be written to.
bool CanCreateFileAt(const std::string& path, std::string& reason);
// Makes the missing folders above path; false with the reason.
bool MakeFoldersFor(const std::string& path, std::string& reason);

// SIGINT, SIGTERM (a service manager) and SIGHUP (a closed terminal) are counted while the
// object lives instead of ending the process; the command reads the count and acts on it. On
// Windows: Ctrl-C, Ctrl-Break and the console window's closing (platform::StopRequests).
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The signals received since the object was made.
    static int Count();

private:
    platform::StopRequests requests_;
};

class ProgressBar;

// The activity log of a command: appended to the log file when one is open (control bytes
// shown as "?"), and on standard error in UTF-8 only when verbose. The command's own lines go
// to standard error by their kind. Every line keeps clear of the progress bar.
class TerminalLog final : public ActivityLog {
public:
    explicit TerminalLog(Verbosity verbosity = Verbosity::Normal);
    ~TerminalLog() override;
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // Creates or empties the file; false when it cannot be opened for writing.
    bool OpenLogFile(const std::string& path);
    void SetProgressBar(ProgressBar* bar);
    void Append(std::string_view line) override;
    // A line of the command itself (UTF-8) on standard error, left out when quiet.
    void Note(std::string_view utf8);
    // An error or a line of the summary (UTF-8), on standard error whatever the verbosity.
    void Report(std::string_view utf8);
    // Activity lines appended from now on are also kept (the last few), to be shown when the
    // step that logged them fails.
    void KeepLines();
    // The lines kept since KeepLines() (UTF-8, without line ends); keeping stops.
    std::vector<std::string> TakeKeptLines();
    // Draws the progress bar (when one is set and enabled), in turn with the log lines.
    void ShowProgress(int total, int done, int failed);
    // The same with a text of the caller's.
    void ShowProgressText(const std::string& text);
    void FinishProgress();
    bool LogFileFailed() const;

private:
    void WriteLine(std::string_view utf8);

    const Verbosity verbosity_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool fileFailed_ = false;
    ProgressBar* bar_ = nullptr;
    bool keeping_ = false;
    std::vector<std::string> kept_;
};

// A one-line bar on standard error, drawn only when it is a terminal: done, failed and left,
// with the time remaining estimated from the pace so far.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    void Update(int total, int done, int failed);
    // Draws a text of the caller's, cut to the terminal's width.
    void UpdateText(const std::string& text);
    // Erases the bar (before a log line) and draws it again afterwards. The caller holds the
    // log's lock.
    void Erase();
    void Redraw();
    void Finish();
    // The bar's text for the given counts and seconds elapsed: done, failed, left, the pace
    // (finished items per second) and the time left.
    static std::string Text(int total, int done, int failed, double elapsedSeconds, int width);
    // The same for a terminal `columns` wide: the bar narrows, down to none, so that the line
    // ends three columns short of the edge (a line that wrapped, or the "^C" echoed behind it,
    // could not be erased), and what still does not fit is cut off.
    static std::string FittedText(int total, int done, int failed, double elapsedSeconds,
                                  int columns);
    // The line of a listing: pages read of the total, and the items collected.
    static std::string PagesText(int pagesRead, int pageTotal, int pagesFailed, std::size_t items);

private:
    void Draw(std::string text);

    bool enabled_;
    bool drawn_ = false;
    std::mutex mutex_;
    std::string text_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tessaloom::cli
