// Local calendar time and the instants it names, in the system's time zone
// (TZ). The daylight-saving policy is ours, not mktime's: a time inside a
// spring-forward gap names the first instant after the gap, a time in the
// repeated autumn hour names its first occurrence.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace VelmoraScheduler {

using Instant = std::chrono::sys_seconds;

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    std::chrono::year_month_day Date() const;
    std::chrono::seconds TimeOfDay() const;
    static LocalDateTime FromDateAndTime(std::chrono::year_month_day date, std::chrono::seconds timeOfDay);

    friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// "YYYY-MM-DDTHH:MM:SS" (a space instead of T and missing seconds accepted);
// nothing for anything else or for a date that does not exist.
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);
std::string FormatLocalDateTime(const LocalDateTime& value);  // "YYYY-MM-DDTHH:MM:SS"

// The instant the local time names under the policy above.
Instant ResolveLocal(const LocalDateTime& local);
// The local time of an instant.
LocalDateTime ToLocal(Instant instant);
// ISO 8601 with the local offset: "2026-10-25T02:30:00+02:00".
std::string FormatInstant(Instant instant);
// The zone's name as the system reports it, e.g. "Europe/Berlin (CET/CEST)".
std::string EffectiveTimeZone();

}  // namespace VelmoraScheduler
