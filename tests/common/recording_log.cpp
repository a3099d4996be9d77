/*
 * Two ActivityLog doubles: RecordingLog keeps each line under a mutex and searches them for text
 * converted to GBK, while CountingLog keeps only atomic counts, taking no lock per line.
 */
#include "common/recording_log.h"

#include "support/gbk_text.h"

namespace tessaloom::testsupport {

void RecordingLog::Append(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> RecordingLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t RecordingLog::LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void RecordingLog::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

int RecordingLog::Count(std::string_view utf8) const {
    // The conversion is done before taking the lock, so writers are not held up by it.
    const std::string gbk = Gbk(utf8);
    std::lock_guard lock(mutex_);
    int count = 0;
    // Each line counts once, however many times the text appears in it.
    for (const std::string& line : lines_) count += line.find(gbk) != std::string::npos ? 1 : 0;
    return count;
}

void CountingLog::Append(std::string_view line) {
    lines_.fetch_add(1, std::memory_order_relaxed);
    // With no ending given, nothing counts as an ending; a line shorter than the ending cannot end
    // with it.
    if (!ending_.empty() && line.size() >= ending_.size() &&
        line.substr(line.size() - ending_.size()) == ending_) {
        endings_.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace tessaloom::testsupport
