// Time and date texts of the activity log, the default save path and the picture names.
#pragma once

#include <string>

#include "app/clock.h"

namespace tessaloom {

// «2014年3月10日7时13分43秒»; the time part shortens when seconds, minutes or the hour are 0.
std::string DateTimeText();
std::string DateTimeText(const LocalTime& time);
// Whole seconds from the local date-time 1970-01-01 08:00:00.
std::string UnixTimeText();
std::string UnixTimeText(const LocalTime& time);
// The same seconds times 1000 plus the millisecond.
std::string MillisecondTimeText();
std::string MillisecondTimeText(const LocalTime& time);
// "2026-03-01 09:05:03", the gateway's timestamp form.
std::string GatewayTimestamp(const LocalTime& time);

}  // namespace tessaloom
