// The state that the five workers of one generation run share, and the locked operations
// through which they and the window thread change it. Each operation is one step under the
// job lock, so no row is handed out twice, no package row is lost, the run ends exactly once,
// and pause and stop reach every worker at a well-defined point.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessaloom {

enum class Flow { Go, Stop };

class JobState {
public:
    static constexpr int kWorkerCount = 5;
    static constexpr int kMaxRows = 1000;

    explicit JobState(int itemTotal = 0);
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;

    // Workers.
    // The next row number (from 1) while rows are left; none afterwards.
    std::optional<int> ClaimRow();
    // Appends one package row and counts the success, together. Nothing happens once a stop
    // was confirmed. `keep`, when given, is called first, under the job lock (the journal
    // records the row there), and a row it could not keep is not appended. The result says
    // whether the row was taken.
    bool AppendPackageRow(std::string_view row, const std::function<bool()>& keep = {});
    // An item whose row an earlier, interrupted run already made (the row came in through
    // AdoptRows): counted as a success like an appended row, unless a stop was confirmed.
    bool CountTakenOverRow();
    // True for exactly one caller: the fifth worker to leave, when no stop was confirmed.
    bool LeaveRun();
    // Stop once a stop was confirmed; otherwise waits while paused, then Go.
    Flow CheckPoint();
    // Waits up to `duration` between tries: returns Stop as soon as a stop is confirmed, and
    // Go when the time is up or a pause begins (the caller's next CheckPoint holds it).
    Flow Rest(std::chrono::milliseconds duration);

    // Window thread, before the workers start: rows an earlier, interrupted run made for
    // this package go in front of this run's rows, without being counted.
    void AdoptRows(std::string_view rows);

    // Window thread.
    void SetPaused(bool paused);
    // Whether the stop took effect: false when the run is already ending through its fifth
    // worker, or was already stopped.
    bool RequestStop();
    std::string TakePackageRows() const;
    void SetFailureCount();

    // Counters for log lines, progress and the summary; read without the lock.
    int ItemTotal() const { return itemTotal_; }
    int SuccessCount() const { return successCount_.load(std::memory_order_relaxed); }
    int FailureCount() const { return failureCount_.load(std::memory_order_relaxed); }
    bool StopRequested() const;

    // The run's worker threads in start order; owned by whoever started them, which joins
    // them. Not guarded by the job lock.
    std::vector<std::thread> workers;

private:
    const int itemTotal_;
    int rowsTaken_ = 0;  // guarded by lock_
    std::atomic<int> successCount_{0};
    std::atomic<int> failureCount_{0};
    int finishedWorkers_ = 0;  // guarded by lock_
    std::string packageRows_;
    bool paused_ = false;
    bool stopRequested_ = false;
    mutable std::mutex lock_;
    std::condition_variable resume_;
};

}  // namespace tessaloom
