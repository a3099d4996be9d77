// Activity logs for tests: RecordingLog keeps every line it is given, CountingLog only counts
// them (for long runs, where keeping the lines would be the memory being measured). Both may
// be written from several threads at once.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/activity_log.h"

namespace tessaloom::testsupport {

class RecordingLog : public ActivityLog {
public:
    void Append(std::string_view line) override;

    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    void Clear();
    // Lines that hold the GBK form of the UTF-8 text.
    int Count(std::string_view utf8) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class CountingLog : public ActivityLog {
public:
    CountingLog() = default;
    // Also counts the lines that end with `endingGbk` (GBK bytes).
    explicit CountingLog(std::string endingGbk) : ending_(std::move(endingGbk)) {}

    void Append(std::string_view line) override;

    long Lines() const { return lines_.load(); }
    long LinesWithEnding() const { return endings_.load(); }

private:
    const std::string ending_;
    std::atomic<long> lines_{0};
    std::atomic<long> endings_{0};
};

}  // namespace tessaloom::testsupport
