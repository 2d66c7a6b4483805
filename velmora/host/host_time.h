// Date-times and durations between the host (std::chrono values) and the
// engine's calendar fields. Internal to the library.
#pragma once

#include <chrono>

#include "velmora/platform/clock.h"

namespace VelmoraNative {

using HostDateTime = std::chrono::local_time<std::chrono::nanoseconds>;

// Year to second of the date-time, floored to the second; day of week and
// milliseconds 0.
SYSTEMTIME DateTimeToFields(HostDateTime value);
// Throws std::out_of_range when the fields hold no valid date and time, or
// one the host's date-time cannot represent.
HostDateTime FieldsToDateTime(const SYSTEMTIME& fields);

// Days, hours, minutes and seconds of the duration, each truncated toward
// zero and kept to its low 16 bits, in wDay, wHour, wMinute and wSecond.
SYSTEMTIME DurationToFields(std::chrono::nanoseconds value);
std::chrono::nanoseconds FieldsToDuration(const SYSTEMTIME& fields);

}  // namespace VelmoraNative
