/*
 * Formats a LocalTime, given or taken from the current clock, in four ways: as the log's Chinese
 * date-time text, as whole seconds or milliseconds from local 1970-01-01 08:00, and as the
 * gateway's timestamp. The counts come from the day number of the civil date plus the time of day,
 * less eight hours. The unit characters are GBK texts made once, on first use.
 */
#include "app/time_text.h"

#include <cstdio>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

const std::string& Year() {
    static const std::string text = Gbk("年");
    return text;
}
const std::string& Month() {
    static const std::string text = Gbk("月");
    return text;
}
const std::string& Day() {
    static const std::string text = Gbk("日");
    return text;
}
const std::string& Hour() {
    static const std::string text = Gbk("时");
    return text;
}
const std::string& Minute() {
    static const std::string text = Gbk("分");
    return text;
}
const std::string& Second() {
    static const std::string text = Gbk("秒");
    return text;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, int month, int day) {
    // January and February count as the last two months of the year before, so each counted year
    // starts in March and ends with the leap day.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Moves the count's zero to 1970-01-01. For 1970-03-01: era 4 and dayOfEra 135139 give 719527,
    // and less 719468 that is 59, the days of January and February.
    return era * 146097 + dayOfEra - 719468;
}

// Whole seconds between the local date-time 1970-01-01 08:00:00 and `time`. The reference is
// local time taken as it stands, so no time zone enters the count.
long long SecondsSinceReference(const LocalTime& time) {
    const long long days = DaysFromCivil(time.year, time.month, time.day);
    // Local 1970-01-01 08:00:00 gives 0, and 1970-01-02 00:00:00 gives 57600.
    return days * 86400 + time.hour * 3600LL + time.minute * 60LL + time.second - 8 * 3600LL;
}

}  // namespace

std::string DateTimeText(const LocalTime& time) {
    std::string text = std::to_string(time.year) + Year() + std::to_string(time.month) + Month() +
                       std::to_string(time.day) + Day();
    // Zero parts are dropped from the end only: 7:00:05 still shows all three parts, 7:13:00 shows
    // the hour and minute, and midnight shows no time at all.
    if (time.second != 0) {
        text += std::to_string(time.hour) + Hour() + std::to_string(time.minute) + Minute() +
                std::to_string(time.second) + Second();
    } else if (time.minute != 0) {
        text += std::to_string(time.hour) + Hour() + std::to_string(time.minute) + Minute();
    } else if (time.hour != 0) {
        text += std::to_string(time.hour) + Hour();
    }
    return text;
}

std::string DateTimeText() { return DateTimeText(CurrentClock().Now()); }

std::string UnixTimeText(const LocalTime& time) {
    return std::to_string(SecondsSinceReference(time));
}

std::string UnixTimeText() { return UnixTimeText(CurrentClock().Now()); }

std::string MillisecondTimeText(const LocalTime& time) {
    return std::to_string(SecondsSinceReference(time) * 1000 + time.millisecond);
}

std::string MillisecondTimeText() { return MillisecondTimeText(CurrentClock().Now()); }

std::string GatewayTimestamp(const LocalTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return buffer;
}

}  // namespace tessaloom
