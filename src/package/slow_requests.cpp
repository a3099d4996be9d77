/*
 * Logs the requests that outlast their threshold, from one background thread. A Watch registers an
 * entry through Begin when it is built and removes it through End when it is destroyed. Run sleeps
 * until the earliest due time or a notification, then logs and drops every due entry. All state is
 * guarded by mutex_, which is released while the lines are written to the log.
 */
#include "package/slow_requests.h"

#include <vector>

#include "app/time_text.h"
#include "support/activity_log.h"

namespace tessaloom {

SlowRequests::~SlowRequests() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock before the notify, so Run cannot miss it between its check and its
        // wait.
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

SlowRequests::Watch::Watch(SlowRequests& watcher, std::chrono::milliseconds after, std::string line)
    : watcher_(watcher), id_(watcher.Begin(after, std::move(line))) {}

SlowRequests::Watch::~Watch() { watcher_.End(id_); }

std::uint64_t SlowRequests::Begin(std::chrono::milliseconds after, std::string line) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++nextId_;
        waiting_.emplace(id, Entry{Clock::now() + after, std::move(line)});
        // The thread starts on the first Begin and is never started once ending_ is set.
        if (!thread_.joinable() && !ending_) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
    return id;
}

void SlowRequests::End(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // No notify is needed: Run may still wake at the removed entry's due time and find nothing,
    // and an entry already logged is gone from the map anyway.
    waiting_.erase(id);
}

void SlowRequests::Run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        std::vector<std::string> due;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second.due <= now) {
                due.push_back(std::move(it->second.line));
                it = waiting_.erase(it);  // logged once
            } else {
                next = std::min(next, it->second.due);
                ++it;
            }
        }
        if (!due.empty()) {
            // The log is written without the lock, so Begin and End do not wait on it; continue
            // rescans because entries may have changed meanwhile.
            lock.unlock();
            for (const std::string& line : due) log_.Append(DateTimeText() + line);
            lock.lock();
            continue;
        }
        if (next == Clock::time_point::max()) {
            // With nothing waiting, sleeps until Begin or the destructor notifies.
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next);
        }
    }
}

}  // namespace tessaloom
