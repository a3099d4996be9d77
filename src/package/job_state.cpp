/*
 * Every change takes lock_, and the counters are atomics so readers can skip the lock. Rows are
 * handed out in order starting at 1. The stop flag is never cleared, and it blocks appends,
 * counting and the final leave.
 */
#include "package/job_state.h"

namespace tessaloom {

JobState::JobState(int itemTotal) : itemTotal_(itemTotal) {}

std::optional<int> JobState::ClaimRow() {
    std::lock_guard guard(lock_);
    if (rowsTaken_ >= itemTotal_) return std::nullopt;
    // With itemTotal_ 3, the calls return 1, 2 and 3, then none for every later call.
    return ++rowsTaken_;
}

bool JobState::AppendPackageRow(std::string_view row, const std::function<bool()>& keep) {
    std::lock_guard guard(lock_);
    if (stopRequested_) return false;
    if (keep && !keep()) return false;
    packageRows_.append(row);
    successCount_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool JobState::CountTakenOverRow() {
    std::lock_guard guard(lock_);
    if (stopRequested_) return false;
    successCount_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void JobState::AdoptRows(std::string_view rows) {
    std::lock_guard guard(lock_);
    packageRows_.insert(0, rows);
}

bool JobState::LeaveRun() {
    std::lock_guard guard(lock_);
    // Only the call that brings the count to kWorkerCount can return true. RequestStop refuses
    // once that count is reached, so a run either ends or stops, never both.
    return ++finishedWorkers_ == kWorkerCount && !stopRequested_;
}

Flow JobState::CheckPoint() {
    std::unique_lock guard(lock_);
    // Waits here while paused, but a stop releases the wait.
    resume_.wait(guard, [this] { return stopRequested_ || !paused_; });
    return stopRequested_ ? Flow::Stop : Flow::Go;
}

Flow JobState::Rest(std::chrono::milliseconds duration) {
    std::unique_lock lock(lock_);
    // Unlike CheckPoint, a pause also ends the wait early.
    resume_.wait_for(lock, duration, [this] { return stopRequested_ || paused_; });
    return stopRequested_ ? Flow::Stop : Flow::Go;
}

void JobState::SetPaused(bool paused) {
    {
        std::lock_guard guard(lock_);
        paused_ = paused;
    }
    resume_.notify_all();  // resting workers notice a pause, waiting ones a resume
}

bool JobState::RequestStop() {
    {
        std::lock_guard guard(lock_);
        if (stopRequested_) return false;
        if (finishedWorkers_ >= kWorkerCount) return false;
        stopRequested_ = true;
    }
    resume_.notify_all();
    return true;
}

std::string JobState::TakePackageRows() const {
    std::lock_guard guard(lock_);
    return packageRows_;
}

void JobState::SetFailureCount() {
    std::lock_guard guard(lock_);
    // Failures are everything not counted a success. For example, 10 items with 7 successes,
    // taken-over rows included, gives 3.
    failureCount_.store(itemTotal_ - successCount_.load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
}

bool JobState::StopRequested() const {
    std::lock_guard guard(lock_);
    return stopRequested_;
}

}  // namespace tessaloom
