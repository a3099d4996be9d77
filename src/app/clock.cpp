#include "app/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/platform.h"

namespace tessaloom {
namespace {

class LocalSystemClock final : public Clock {
public:
    LocalTime Now() const override {
        const auto now = std::chrono::system_clock::now();
        const auto sinceEpoch = now.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
        std::time_t whole = static_cast<std::time_t>(seconds.count());
        if (millis.count() < 0) {  // before 1970: borrow a second so the millisecond is 0..999
            millis += std::chrono::seconds(1);
            --whole;
        }
        std::tm parts{};
        platform::LocalTimeOf(whole, parts);
        LocalTime time;
        time.year = parts.tm_year + 1900;
        time.month = parts.tm_mon + 1;
        time.day = parts.tm_mday;
        time.hour = parts.tm_hour;
        time.minute = parts.tm_min;
        time.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second reads as :59
        time.millisecond = static_cast<int>(millis.count());
        return time;
    }
};

std::atomic<const Clock*> testClock{nullptr};

}  // namespace

const Clock& SystemClock() {
    static const LocalSystemClock clock;
    return clock;
}

const Clock& CurrentClock() {
    const Clock* clock = testClock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock();
}

void SetClockForTesting(const Clock* clock) { testClock.store(clock, std::memory_order_release); }

}  // namespace tessaloom
