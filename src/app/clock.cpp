/*
 * Supplies local wall-clock time through a replaceable Clock: CurrentClock() returns a clock
 * installed by SetClockForTesting, else the single LocalSystemClock. That clock splits the current
 * moment into whole seconds and a millisecond and has the platform turn the seconds into local
 * fields. SecondsLater goes back through std::mktime, so added seconds follow the system's own
 * calendar and offset rules.
 */
#include "app/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/platform.h"

namespace tessaloom {
namespace {

// The local date-time of a moment; a leap second reads as :59.
LocalTime LocalTimeAt(std::time_t when) {
    std::tm parts{};
    platform::LocalTimeOf(when, parts);
    LocalTime time;
    time.year = parts.tm_year + 1900;
    time.month = parts.tm_mon + 1;
    time.day = parts.tm_mday;
    time.hour = parts.tm_hour;
    time.minute = parts.tm_min;
    // tm_sec can be 60 on a leap second; clamping keeps second within 0..59.
    time.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    return time;
}

class LocalSystemClock final : public Clock {
public:
    LocalTime Now() const override {
        const auto now = std::chrono::system_clock::now();
        const auto sinceEpoch = now.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        // Casting to seconds truncates toward zero, so before 1970 the remainder is negative: at
        // -1.25 s, seconds is -1 and millis -250, which the borrow turns into 750 at -2.
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
        std::time_t whole = static_cast<std::time_t>(seconds.count());
        if (millis.count() < 0) {  // before 1970: borrow a second so the millisecond is 0..999
            millis += std::chrono::seconds(1);
            --whole;
        }
        LocalTime time = LocalTimeAt(whole);
        time.millisecond = static_cast<int>(millis.count());
        return time;
    }
};

// Null means no test clock; the release store pairs with the acquire load in CurrentClock.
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

LocalTime SecondsLater(const LocalTime& time, int seconds) {
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    // An overflowing tm_sec is allowed because mktime normalises it: 23:59:50 plus 15 becomes
    // 00:00:05 of the next day, and tm_isdst -1 lets the system pick the offset.
    parts.tm_sec = time.second + seconds;
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    if (when == static_cast<std::time_t>(-1)) return time;
    LocalTime later = LocalTimeAt(when);
    later.millisecond = time.millisecond;
    return later;
}

void SetClockForTesting(const Clock* clock) { testClock.store(clock, std::memory_order_release); }

}  // namespace tessaloom
