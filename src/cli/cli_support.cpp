/*
 * Terminal and file output for the command-line program: a log that writes lines to standard error
 * and, if asked, to a log file; a one-line progress bar that the log erases and redraws around
 * each line it writes; path checks that give a reason text; and a process-wide count of stop
 * signals. Log text arrives as GBK. It is turned into UTF-8 for the terminal, with control bytes
 * replaced, and stays GBK for the file, with stray CR and LF replaced. The log's mutex guards its
 * own state and every write through WriteLine; the bar has its own mutex, and the log's lock is
 * taken before the bar's.
 */
#include "cli_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/platform.h"
#include "support/gbk_text.h"

namespace tessaloom::cli {
namespace {

// The bar is drawn 30 cells wide when the line fits, shrunk down to 10 cells when it does not, and
// dropped below that; three columns stay free at the right.
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;
constexpr int kSpareColumns = 3;

// The width of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns() {
    const int columns = platform::TerminalColumns();
    return columns > 0 ? columns : 80;
}

// Process-wide: ZeroedStopCount resets it each time a StopSignals object is made, and Count reads
// it.
std::atomic<int> stopSignalCount{0};

// The count, started again at 0.
std::atomic<int>& ZeroedStopCount() {
    stopSignalCount.store(0);
    return stopSignalCount;
}

}  // namespace

// The count is zeroed before requests_ is built on it, so the stops of an earlier StopSignals
// object do not carry over.
StopSignals::StopSignals() : requests_(ZeroedStopCount(), true) {}

StopSignals::~StopSignals() = default;

int StopSignals::Count() { return stopSignalCount.load(std::memory_order_relaxed); }

// LF, TAB and CR are kept; every other byte below 0x20, and DEL, counts as a control byte. Bytes
// from 0x80 up do not, so multibyte text passes.
bool IsControlByte(unsigned char c) {
    return (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F;
}

std::string TerminalText(std::string_view gbk) {
    // Converting first means the filter sees UTF-8, where every byte of a multibyte character is
    // 0x80 or above, so only real control characters become "?".
    std::string text = GbkToUtf8(gbk);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR before an LF is dropped, so CR LF line ends reach the terminal as LF; a lone CR
        // stays.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        // Titles and addresses come from the network: an escape or other control byte in them
        // must not reach the terminal, where it could start a control sequence.
        out += IsControlByte(c) ? '?' : text[i];
    }
    return out;
}

// The file keeps the GBK bytes. Only CR LF pairs survive as line ends; a lone CR or LF, like any
// control byte, becomes "?", so "a\rb\r\n" is written as "a?b\r\n" and one entry never splits into
// two lines.
std::string LogFileText(std::string_view gbk) {
    std::string out(gbk);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const bool lineEnd = (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ||
                             (c == '\n' && i > 0 && out[i - 1] == '\r');
        if (IsControlByte(c) || ((c == '\r' || c == '\n') && !lineEnd)) out[i] = '?';
    }
    return out;
}

// Gives the first reason that applies, in this order: missing, a folder, some other kind, too
// large, unreadable. The file is opened and closed at once only to prove that it can be read.
bool CheckInputFile(const std::string& path, unsigned long long maxBytes, std::string& reason) {
    const platform::FileInfo info = platform::Inspect(path);
    if (info.kind == platform::FileKind::Missing) {
        // Any error other than ENOENT that comes with the Missing kind is reported in the system's
        // words.
        reason = info.error == ENOENT ? "it does not exist" : std::strerror(info.error);
        return false;
    }
    if (info.kind == platform::FileKind::Folder) {
        reason = "it is a folder";
        return false;
    }
    if (info.kind != platform::FileKind::Regular) {
        reason = "it is not a regular file";
        return false;
    }
    if (info.size > maxBytes) {
        // The limit is shown in whole MB, rounded down (52428800 bytes prints 50), and the file's
        // size in bytes.
        reason = "it is larger than " + std::to_string(maxBytes >> 20) + " MB (" +
                 std::to_string(info.size) + " bytes)";
        return false;
    }
    const int fd = platform::OpenFile(path, platform::OpenMode::Read);
    if (fd < 0) {
        reason = std::string("it cannot be read: ") + std::strerror(errno);
        return false;
    }
    platform::CloseFile(fd);
    return true;
}

bool CanCreateFileAt(const std::string& path, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file = platform::FsPath(path);
    // With an error code, status does not throw; a missing file gives a status that is neither a
    // folder nor existing, and the checks go on to its folder.
    const fs::file_status status = fs::status(file, error);
    if (fs::is_directory(status)) {
        reason = "it is a folder";
        return false;
    }
    // A device or a pipe is not replaced by a file, nor written to.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        reason = "it is not a regular file";
        return false;
    }
    // The nearest folder above the file that exists.
    fs::path folder = file.parent_path();
    while (!folder.empty() && !fs::exists(folder, error)) folder = folder.parent_path();
    // A relative path whose folders are all missing, or one with no folder part, is checked
    // against the working folder.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, error)) {
        reason = "'" + platform::Utf8Path(folder) + "' is not a folder";
        return false;
    }
    if (!platform::CanWriteInFolder(platform::Utf8Path(folder))) {
        reason = "the folder '" + platform::Utf8Path(folder) + "' cannot be written to";
        return false;
    }
    return true;
}

bool MakeFoldersFor(const std::string& path, std::string& reason) {
    namespace fs = std::filesystem;
    const fs::path folder = platform::FsPath(path).parent_path();
    // A bare file name needs no folder.
    if (folder.empty()) return true;
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder is checked as well as the error code, so success means that a folder really
    // stands at the path afterwards.
    if (error || !fs::is_directory(folder)) {
        reason = "cannot make the folder '" + platform::Utf8Path(folder) + "': " + error.message();
        return false;
    }
    return true;
}

TerminalLog::TerminalLog(Verbosity verbosity) : verbosity_(verbosity) {}

TerminalLog::~TerminalLog() {
    if (file_) std::fclose(file_);
}

// Opening again closes the previous file first; "wb" truncates it and writes bytes as given, so CR
// LF pairs reach the file unchanged.
bool TerminalLog::OpenLogFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = platform::OpenStream(path, "wb");
    return file_ != nullptr;
}

void TerminalLog::SetProgressBar(ProgressBar* bar) {
    std::lock_guard lock(mutex_);
    bar_ = bar;
}

// Every caller holds mutex_. The bar's line is cleared before the text and drawn again after it,
// so the log line takes the bar's place and the bar reappears below it; a missing final newline is
// added.
void TerminalLog::WriteLine(std::string_view utf8) {
    if (bar_) bar_->Erase();
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
    if (bar_) bar_->Redraw();
    std::fflush(stderr);
}

// verbosity_ is read before locking; only the constructor sets it.
void TerminalLog::Append(std::string_view line) {
    const bool shown = verbosity_ == Verbosity::Verbose;
    std::lock_guard lock(mutex_);
    // The terminal form is built only when the line is shown or kept.
    if (shown || keeping_) {
        const std::string text = TerminalText(line);
        if (shown) WriteLine(text);
        if (keeping_) {
            constexpr std::size_t kKeptLines = 20;
            // At most 20 lines are kept, the oldest dropped first: after 25 appends, the 6th to
            // the 25th remain, without their trailing newlines.
            if (kept_.size() == kKeptLines) kept_.erase(kept_.begin());
            std::string kept = text;
            while (!kept.empty() && kept.back() == '\n') kept.pop_back();
            kept_.push_back(std::move(kept));
        }
    }
    // The first failed write or flush stops every later write to the file, and LogFileFailed
    // reports it. Each line is flushed as soon as it is written.
    if (file_ && !fileFailed_) {
        const std::string text = LogFileText(line);
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
            std::fflush(file_) != 0) {
            fileFailed_ = true;
        }
    }
}

// Only quiet mode drops a note, and a report is always shown; neither goes to the log file.
void TerminalLog::Note(std::string_view utf8) {
    if (verbosity_ == Verbosity::Quiet) return;
    std::lock_guard lock(mutex_);
    WriteLine(utf8);
}

void TerminalLog::Report(std::string_view utf8) {
    std::lock_guard lock(mutex_);
    WriteLine(utf8);
}

// Keeping starts from an empty list, and TakeKeptLines hands the list over and stops keeping, so
// it returns at most the last 20 lines appended between the two calls.
void TerminalLog::KeepLines() {
    std::lock_guard lock(mutex_);
    keeping_ = true;
    kept_.clear();
}

std::vector<std::string> TerminalLog::TakeKeptLines() {
    std::lock_guard lock(mutex_);
    keeping_ = false;
    return std::exchange(kept_, {});
}

// The progress calls do nothing until a bar is set, and the bar ignores them while it is disabled.
void TerminalLog::ShowProgress(int total, int done, int failed) {
    std::lock_guard lock(mutex_);
    if (bar_) bar_->Update(total, done, failed);
}

void TerminalLog::ShowProgressText(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (bar_) bar_->UpdateText(text);
}

void TerminalLog::FinishProgress() {
    std::lock_guard lock(mutex_);
    if (bar_) bar_->Finish();
}

bool TerminalLog::LogFileFailed() const {
    std::lock_guard lock(mutex_);
    return fileFailed_;
}

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

// Builds the counts line, adding a pace and a time left once something has finished. Total 10,
// done 3, failed 1, 8 seconds, width 30: 4 of 10 fill 12 cells and 6 are left; 0.5 a second is
// under one, so the pace shows per minute as 30/min; the time left is 8/4*6 = 12 s, giving
// "[############------------------] 3 done, 1 failed, 6 left, 30/min, about 12s to go".
std::string ProgressBar::Text(int total, int done, int failed, double elapsedSeconds, int width) {
    const int finished = done + failed;
    const int left = total > finished ? total - finished : 0;
    width = std::max(width, 0);
    std::string bar = "[";
    // With no total the bar shows full; the product is taken in long long, and the clamp keeps a
    // count above the total within the width.
    const int filled =
        total > 0 ? std::clamp(static_cast<int>(static_cast<long long>(finished) * width / total),
                               0, width)
                  : width;
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    bar += "] ";
    bar += std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
           std::to_string(left) + " left";
    if (finished > 0 && elapsedSeconds > 0) {
        // Items a second, or a minute when fewer than one a second finish.
        const bool perSecond = finished >= elapsedSeconds;
        const double rate = finished / elapsedSeconds * (perSecond ? 1 : 60);
        char pace[40];
        std::snprintf(pace, sizeof pace, rate >= 10 ? ", %.0f/%s" : ", %.1f/%s", rate,
                      perSecond ? "s" : "min");
        bar += pace;
    }
    if (finished > 0 && left > 0) {
        // An item still to come takes a second at the least.
        const long remaining =
            std::max(1L, static_cast<long>(elapsedSeconds / finished * left + 0.5));
        bar += ", about ";
        // Minutes appear only from 60 seconds on: 125 seconds show "2m5s".
        if (remaining >= 60) bar += std::to_string(remaining / 60) + "m";
        bar += std::to_string(remaining % 60) + "s to go";
    }
    return bar;
}

// Tries the 30-cell bar first, then a bar that fills the room the counts leave, then the counts
// alone, cut to fit.
std::string ProgressBar::FittedText(int total, int done, int failed, double elapsedSeconds,
                                    int columns) {
    // Room is left for the "^C" the terminal echoes behind the bar on an interrupt.
    const std::size_t room =
        columns > kSpareColumns ? static_cast<std::size_t>(columns - kSpareColumns) : 0;
    std::string line = Text(total, done, failed, elapsedSeconds, kBarWidth);
    if (line.size() <= room) return line;
    // "[] " and the counts, without any bar.
    const std::string bare = Text(total, done, failed, elapsedSeconds, 0);
    // With 60 columns the room is 57; a bare line of 50 characters leaves a barRoom of 7, below
    // 10, so only the counts are shown.
    const int barRoom = static_cast<int>(room) - static_cast<int>(bare.size());
    if (barRoom >= kNarrowestBar) return Text(total, done, failed, elapsedSeconds, barRoom);
    // substr(3) drops the "[] " of the empty bar.
    std::string counts = bare.substr(3);
    if (counts.size() > room) counts.resize(room);
    return counts;
}

std::string ProgressBar::PagesText(int pagesRead, int pageTotal, int pagesFailed,
                                   std::size_t items) {
    const std::string failed =
        pagesFailed > 0 ? " (" + std::to_string(pagesFailed) + " failed)" : std::string();
    return "pages read: " + std::to_string(pagesRead) + " of " + std::to_string(pageTotal) +
           failed + ", items: " + std::to_string(items);
}

void ProgressBar::Update(int total, int done, int failed) {
    if (!enabled_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Draw(FittedText(total, done, failed, elapsed, TerminalColumns()));
}

void ProgressBar::UpdateText(const std::string& text) {
    if (!enabled_) return;
    const int columns = TerminalColumns();
    // Free text gets the same right margin as the bar.
    const std::size_t room =
        columns > kSpareColumns ? static_cast<std::size_t>(columns - kSpareColumns) : 0;
    Draw(text.substr(0, room));
}

// "\r\033[K" returns to the start of the line and clears it, so the new text replaces the old in
// place; drawn_ records that a bar is on screen.
void ProgressBar::Draw(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    std::fprintf(stderr, "\r\033[K%s", text_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Erase() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // Erase and Redraw touch the terminal only while a bar is drawn; Redraw prints text_ again
    // without a newline, leaving the cursor after the bar.
    if (drawn_) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Redraw() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputs(text_.c_str(), stderr);
}

// The newline keeps the last bar on screen and moves later output below it; after it, Erase and
// Redraw do nothing until the next Draw.
void ProgressBar::Finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace tessaloom::cli
