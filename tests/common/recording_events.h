// A run-events double for tests: keeps every RunFinished summary in arrival order (so a second
// one for a run shows), every message, and counts finished rows; a test waits on them with a
// bound. Called from the run's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "package/run_interfaces.h"

namespace tessaloom::testsupport {

class RecordingEvents : public RunEvents {
public:
    void RunFinished(const RunSummary& summary) override;
    void ShowMessage(const std::string& text) override;
    void RowFinished() override;

    // Waits until `count` runs have finished in all; false when the time ran out first.
    bool WaitFinished(std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits until `rows` rows have finished in all.
    bool WaitRows(int rows, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::vector<RunSummary> Summaries() const;
    std::size_t FinishedCount() const;
    // The summary of the index-th finished run (throws when there is none).
    RunSummary At(std::size_t index) const;
    std::vector<std::string> Messages() const;
    int RowsFinished() const;
    // Forgets everything recorded so far.
    void Reset();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RunSummary> summaries_;
    std::vector<std::string> messages_;
    int rowsFinished_ = 0;
};

}  // namespace tessaloom::testsupport
