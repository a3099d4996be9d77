// Helpers shared by the commands of tessaloom-cli: the activity log on the
// terminal (UTF-8) and in a log file (GBK, CR LF, as the program holds it), and a progress bar.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "support/activity_log.h"

namespace tessaloom::cli {

// GBK text on the terminal: converted to UTF-8, CR LF as LF, and every other control byte
// but tab and CR shown as "?".
std::string TerminalText(std::string_view gbk);

class ProgressBar;

// The activity log of a command: every line to standard error in UTF-8 and, when a log file
// is open, appended to it byte for byte. Lines keep clear of the progress bar.
class TerminalLog final : public ActivityLog {
public:
    TerminalLog();
    ~TerminalLog() override;
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // Creates or empties the file; false when it cannot be opened for writing.
    bool OpenLogFile(const std::string& path);
    void SetProgressBar(ProgressBar* bar);
    void Append(std::string_view line) override;
    // A message of the command itself (UTF-8), on standard error only.
    void Note(std::string_view utf8);
    // Draws the progress bar (when one is set and enabled), in turn with the log lines.
    void ShowProgress(int total, int done, int failed);
    void FinishProgress();
    bool LogFileFailed() const;

private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool fileFailed_ = false;
    ProgressBar* bar_ = nullptr;
};

// A one-line bar on standard error, drawn only when it is a terminal: done, failed and left,
// with the time remaining estimated from the pace so far.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    bool Enabled() const { return enabled_; }
    void Update(int total, int done, int failed);
    // Erases the bar (before a log line) and draws it again afterwards. The caller holds the
    // log's lock.
    void Erase();
    void Redraw();
    void Finish();
    // The bar's text for the given counts and seconds elapsed.
    static std::string Text(int total, int done, int failed, double elapsedSeconds, int width);
    // The same for a terminal `columns` wide: the bar narrows, down to none, so that the line
    // ends three columns short of the edge (a line that wrapped, or the "^C" echoed behind it,
    // could not be erased), and what still does not fit is cut off.
    static std::string FittedText(int total, int done, int failed, double elapsedSeconds,
                                  int columns);

private:
    bool enabled_;
    bool drawn_ = false;
    std::mutex mutex_;
    std::string text_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tessaloom::cli
