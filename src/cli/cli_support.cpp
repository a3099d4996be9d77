#include "cli_support.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "support/gbk_text.h"

namespace tessaloom::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;
constexpr int kSpareColumns = 3;

// The width of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string TerminalText(std::string_view gbk) {
    std::string text = GbkToUtf8(gbk);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        // Titles and addresses come from the network: an escape or other control byte in them
        // must not reach the terminal, where it could start a control sequence.
        const bool control = (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F;
        out += control ? '?' : text[i];
    }
    return out;
}

TerminalLog::TerminalLog() = default;

TerminalLog::~TerminalLog() {
    if (file_) std::fclose(file_);
}

bool TerminalLog::OpenLogFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void TerminalLog::SetProgressBar(ProgressBar* bar) {
    std::lock_guard lock(mutex_);
    bar_ = bar;
}

void TerminalLog::Append(std::string_view line) {
    const std::string text = TerminalText(line);
    std::lock_guard lock(mutex_);
    if (bar_) bar_->Erase();
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    if (bar_) bar_->Redraw();
    std::fflush(stderr);
    if (file_ && !fileFailed_) {
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
            std::fflush(file_) != 0) {
            fileFailed_ = true;
        }
    }
}

void TerminalLog::Note(std::string_view utf8) {
    std::lock_guard lock(mutex_);
    if (bar_) bar_->Erase();
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
    if (bar_) bar_->Redraw();
    std::fflush(stderr);
}

void TerminalLog::ShowProgress(int total, int done, int failed) {
    std::lock_guard lock(mutex_);
    if (bar_) bar_->Update(total, done, failed);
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

std::string ProgressBar::Text(int total, int done, int failed, double elapsedSeconds, int width) {
    const int finished = done + failed;
    const int left = total > finished ? total - finished : 0;
    width = std::max(width, 0);
    std::string bar = "[";
    const int filled =
        total > 0 ? std::clamp(static_cast<int>(static_cast<long long>(finished) * width / total),
                               0, width)
                  : width;
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    bar += "] ";
    bar += std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
           std::to_string(left) + " left";
    if (finished > 0 && left > 0) {
        const long remaining = static_cast<long>(elapsedSeconds / finished * left + 0.5);
        bar += ", about ";
        if (remaining >= 60) bar += std::to_string(remaining / 60) + "m";
        bar += std::to_string(remaining % 60) + "s to go";
    }
    return bar;
}

std::string ProgressBar::FittedText(int total, int done, int failed, double elapsedSeconds,
                                    int columns) {
    // Room is left for the "^C" the terminal echoes behind the bar on an interrupt.
    const std::size_t room =
        columns > kSpareColumns ? static_cast<std::size_t>(columns - kSpareColumns) : 0;
    std::string line = Text(total, done, failed, elapsedSeconds, kBarWidth);
    if (line.size() <= room) return line;
    // "[] " and the counts, without any bar.
    const std::string bare = Text(total, done, failed, elapsedSeconds, 0);
    const int barRoom = static_cast<int>(room) - static_cast<int>(bare.size());
    if (barRoom >= kNarrowestBar) return Text(total, done, failed, elapsedSeconds, barRoom);
    std::string counts = bare.substr(3);
    if (counts.size() > room) counts.resize(room);
    return counts;
}

void ProgressBar::Update(int total, int done, int failed) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    text_ = FittedText(total, done, failed, elapsed, TerminalColumns());
    std::fprintf(stderr, "\r\033[K%s", text_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Erase() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Redraw() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputs(text_.c_str(), stderr);
}

void ProgressBar::Finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace tessaloom::cli
