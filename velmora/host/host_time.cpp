#include "velmora/host/host_time.h"

#include <cstdint>
#include <stdexcept>

namespace VelmoraNative {

using namespace std::chrono;

namespace {
uint16_t Low16(long long value) { return static_cast<uint16_t>(value); }
}  // namespace

SYSTEMTIME DateTimeToFields(HostDateTime value) {
    // floor, not duration_cast: before 1970 the time of day must stay positive.
    // Split in seconds: the first day of the nanosecond range begins before
    // what nanoseconds can hold.
    auto second = floor<seconds>(value);
    auto day = floor<days>(second);
    year_month_day date{day};
    hh_mm_ss time{second - day};
    SYSTEMTIME fields{};
    fields.wYear = Low16(static_cast<int>(date.year()));
    fields.wMonth = Low16(static_cast<unsigned>(date.month()));
    fields.wDay = Low16(static_cast<unsigned>(date.day()));
    fields.wHour = Low16(time.hours().count());
    fields.wMinute = Low16(time.minutes().count());
    fields.wSecond = Low16(time.seconds().count());
    return fields;
}

HostDateTime FieldsToDateTime(const SYSTEMTIME& fields) {
    // std::chrono::year holds no more than 32767.
    if (fields.wYear > static_cast<int>(year::max())) throw std::out_of_range("the stored year is out of range");
    year_month_day date{year{fields.wYear}, month{fields.wMonth}, day{fields.wDay}};
    if (!date.ok() || fields.wHour > 23 || fields.wMinute > 59 || fields.wSecond > 59)
        throw std::out_of_range("the stored date and time is not valid");
    // Worked out in seconds, which hold every 16-bit year, then checked
    // against what nanoseconds can hold (about 1678 to 2262).
    local_seconds at = local_days{date} + hours{fields.wHour} + minutes{fields.wMinute} + seconds{fields.wSecond};
    constexpr auto kEarliest = ceil<seconds>(HostDateTime::min());
    constexpr auto kLatest = floor<seconds>(HostDateTime::max());
    if (at < kEarliest || at > kLatest) throw std::out_of_range("the stored date is outside the host's range");
    return HostDateTime{at};
}

SYSTEMTIME DurationToFields(nanoseconds value) {
    auto d = duration_cast<days>(value);
    value -= d;
    auto h = duration_cast<hours>(value);
    value -= h;
    auto m = duration_cast<minutes>(value);
    value -= m;
    auto s = duration_cast<seconds>(value);
    SYSTEMTIME fields{};
    fields.wDay = Low16(d.count());
    fields.wHour = Low16(h.count());
    fields.wMinute = Low16(m.count());
    fields.wSecond = Low16(s.count());
    return fields;
}

nanoseconds FieldsToDuration(const SYSTEMTIME& fields) {
    return days{fields.wDay} + hours{fields.wHour} + minutes{fields.wMinute} + seconds{fields.wSecond};
}

}  // namespace VelmoraNative
