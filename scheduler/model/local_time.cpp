/*
 * Converts between instants and local calendar fields with the C library's zone data, and parses
 * and prints both. Offsets and local times come from localtime_r through LocalFields. The opposite
 * direction, ResolveLocal, derives candidate instants from nearby offsets and checks each one by
 * converting it back to local time.
 */
#include "model/local_time.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

struct tm LocalFields(Instant instant) {
    time_t t = static_cast<time_t>(instant.time_since_epoch().count());
    struct tm fields {};
    localtime_r(&t, &fields);
    return fields;
}

LocalDateTime FromTm(const struct tm& fields) {
    // struct tm counts years from 1900 and months from 0, so 126 and 9 become 2026 and October.
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

long OffsetAt(Instant instant) { return LocalFields(instant).tm_gmtoff; }

// The local time read as if it were UTC.
Instant AsUtc(const LocalDateTime& local) {
    return sys_days(local.Date()) + local.TimeOfDay();
}

}  // namespace

year_month_day LocalDateTime::Date() const {
    // An impossible date such as 30 February is built without complaint; ParseLocalDateTime
    // rejects it through ok().
    return year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                          std::chrono::day(static_cast<unsigned>(day))};
}

seconds LocalDateTime::TimeOfDay() const { return hours(hour) + minutes(minute) + seconds(second); }

LocalDateTime LocalDateTime::FromDateAndTime(year_month_day date, seconds timeOfDay) {
    // Expects less than 24 hours: the hour is not carried over into the next day.
    hh_mm_ss<seconds> time(timeOfDay);
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
    LocalDateTime value;
    char separator = 0;
    int consumed = 0;
    std::string copy(text);
    int fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &value.year, &value.month, &value.day,
                             &separator, &value.hour, &value.minute, &consumed);
    // %n is not counted in the result, so 6 means that both date and time were read and that
    // consumed has been set.
    if (fields != 6 || (separator != 'T' && separator != ' ')) return std::nullopt;
    std::string_view rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty()) {
        int more = 0;
        std::string tail(rest);
        // The scan must use up the whole tail: in ":30Z" it stops after 3 of 4 characters and the
        // text is refused.
        if (std::sscanf(tail.c_str(), ":%2d%n", &value.second, &more) != 1 || static_cast<size_t>(more) != tail.size())
            return std::nullopt;
    }
    // Fixed widths only: "2026-1-5" is not a date we accept.
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || text[13] != ':') return std::nullopt;
    // ok() knows the length of each month and leap years; a leap second (60) is refused.
    if (!value.Date().ok() || value.hour > 23 || value.minute > 59 || value.second > 59 || value.hour < 0 ||
        value.minute < 0 || value.second < 0)
        return std::nullopt;
    return value;
}

std::string FormatLocalDateTime(const LocalDateTime& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", value.year, value.month, value.day, value.hour,
                  value.minute, value.second);
    return text;
}

LocalDateTime ToLocal(Instant instant) { return FromTm(LocalFields(instant)); }

Instant ResolveLocal(const LocalDateTime& local) {
    // The offsets a day before and a day after cover any one change of
    // offset around this time; each gives one candidate instant.
    const Instant naive = AsUtc(local);
    // For 2026-10-25 02:30 in Berlin the two offsets are +2 h and +1 h, giving 00:30 and 01:30
    // UTC. Both read 02:30 locally, so the earlier one is returned.
    const Instant before = naive - seconds(OffsetAt(naive - days(1)));
    const Instant after = naive - seconds(OffsetAt(naive + days(1)));
    const bool beforeFits = ToLocal(before) == local;
    const bool afterFits = ToLocal(after) == local;
    if (beforeFits && afterFits) return std::min(before, after);  // the repeated hour: its first occurrence
    if (beforeFits) return before;
    if (afterFits) return after;
    // In a gap: the first instant whose local time is at or past the one asked.
    Instant low = std::min(before, after);
    Instant high = std::max(before, after);
    if (ToLocal(high) < local) high = naive + hours(26);  // not a gap after all: a wide, safe bracket
    // Bisects down to one second, with low before the local time asked and high at or past it. For
    // 2026-03-29 02:30 in Berlin the bracket starts as 00:30 to 01:30 UTC and closes on 01:00 UTC,
    // which is 03:00 local.
    while (high - low > seconds(1)) {
        Instant middle = low + (high - low) / 2;
        if (ToLocal(middle) < local) low = middle;
        else high = middle;
    }
    return ToLocal(low) >= local ? low : high;
}

std::string FormatInstant(Instant instant) {
    struct tm fields = LocalFields(instant);
    long offset = fields.tm_gmtoff;
    // The sign is taken before dividing: an offset of -1800 s has 0 whole hours and would lose its
    // minus there.
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[48];
    std::snprintf(text, sizeof text, "%s%c%02ld:%02ld", FormatLocalDateTime(FromTm(fields)).c_str(), sign,
                  offset / 3600, (offset % 3600) / 60);
    return text;
}

std::string EffectiveTimeZone() {
    // Fills tzname, read below, from the current zone setting.
    tzset();
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        name = tz;
    } else {
        std::error_code ignored;
        std::ifstream file("/etc/timezone");
        // A missing file or an empty first line ends in the fallback text.
        if (!std::getline(file, name) || name.empty()) name = "system default (/etc/localtime)";
    }
    return name + " (" + tzname[0] + "/" + tzname[1] + ")";
}

}  // namespace VelmoraScheduler
