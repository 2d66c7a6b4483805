// Calendar fields and the current local date and time, which tests can fix.
#pragma once

#include <cstdint>
#include <functional>

namespace VelmoraNative {

// Year, month, day of week (Sunday = 0), day, hour, minute, second,
// millisecond: the eight 16-bit calendar fields.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// The current local date and time of the computer (the process's time zone).
void GetLocalTime(SYSTEMTIME* now);

// Replaces the clock for tests; an empty function restores the real one.
using LocalClock = std::function<SYSTEMTIME()>;
void SetLocalClock(LocalClock clock);

}  // namespace VelmoraNative
