// The requests a run's workers are waiting for, watched by a thread of its own: one still
// running after its threshold is logged once, with what it asks for, so that a run that seems
// to stand still says what holds it. The thread starts with the first watch and ends with the
// watcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tessaloom {

class ActivityLog;

class SlowRequests {
public:
    using Clock = std::chrono::steady_clock;

    explicit SlowRequests(ActivityLog& log) : log_(log) {}
    ~SlowRequests();
    SlowRequests(const SlowRequests&) = delete;
    SlowRequests& operator=(const SlowRequests&) = delete;

    // One request waited for, from its construction to its end.
    class Watch {
    public:
        Watch(SlowRequests& watcher, std::chrono::milliseconds after, std::string line);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        SlowRequests& watcher_;
        std::uint64_t id_;
    };

private:
    struct Entry {
        Clock::time_point due;
        std::string line;  // GBK with its CR LF, logged behind DateTimeText()
    };
    std::uint64_t Begin(std::chrono::milliseconds after, std::string line);
    void End(std::uint64_t id);
    void Run();

    ActivityLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Entry> waiting_;  // not logged yet
    std::uint64_t nextId_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tessaloom
