// Time is a seam: everything that reads the local clock goes through CurrentClock(), which
// tests replace.
#pragma once

namespace tessaloom {

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
};

// The system's local clock.
const Clock& SystemClock();
// The clock in use; SystemClock() unless a test set another.
const Clock& CurrentClock();
// nullptr restores the system clock. Not for use while workers run.
void SetClockForTesting(const Clock* clock);

// The local date-time `seconds` after `time` (through a change of the clock's offset, as the
// system reckons it); `time` itself when the system cannot reckon it.
LocalTime SecondsLater(const LocalTime& time, int seconds);

// A clock that tests set by hand.
class FixedClock : public Clock {
public:
    explicit FixedClock(LocalTime time) : time_(time) {}
    LocalTime Now() const override { return time_; }
    void Set(LocalTime time) { time_ = time; }

private:
    LocalTime time_;
};

}  // namespace tessaloom
