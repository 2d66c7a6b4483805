// Date-times and durations as the host hands them to a job and reads them back.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "support/case_name.h"
#include "host_test_support.h"
#include "velmora/host/host_time.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

namespace VelmoraTest {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using VelmoraNative::MP3RecordingThreadWrapper;
using VelmoraNative::SYSTEMTIME;
using DateTime = MP3RecordingThreadWrapper::DateTime;

// Sends date-times and durations through a job, and date-times also through the field conversion
// functions, and checks what comes back. A date is held as fields from year to second, so any
// fraction is lost on the way in, and fields that form no representable date throw on the way out.
// A duration is split into components that wrap separately and are added up again on reading.
// Date-times are local ones built from a calendar date and a time of day, so no time zone takes
// part.
DateTime At(year_month_day date, nanoseconds timeOfDay) { return DateTime{local_days{date}} + timeOfDay; }

// The two date-time attributes of a job behave alike.
struct DateTimeAttribute {
    const char* name;
    DateTime (MP3RecordingThreadWrapper::*get)() const;
    void (MP3RecordingThreadWrapper::*set)(DateTime);
};
const DateTimeAttribute kDateTimeAttributes[] = {
    {"StartTime", &MP3RecordingThreadWrapper::get_StartTime, &MP3RecordingThreadWrapper::set_StartTime},
    {"StartedTime", &MP3RecordingThreadWrapper::get_StartedTime, &MP3RecordingThreadWrapper::set_StartedTime},
};

struct DateTimeCase {
    const char* name;
    DateTime stored;
    DateTime readBack;
};
const DateTimeCase kDateTimeCases[] = {
    {"FractionDropped", At(2024y / 3 / 10, 23h + 59min + 58s + 750ms), At(2024y / 3 / 10, 23h + 59min + 58s)},
    {"Midnight", At(2000y / 1 / 1, 0s), At(2000y / 1 / 1, 0s)},
    {"LeapDay", At(2004y / 2 / 29, 12h + 1ns), At(2004y / 2 / 29, 12h)},
    // Before 1970 the count is negative: the time of day must still floor.
    {"LastSecondOf1969", At(1969y / 12 / 31, 23h + 59min + 59s + 500ms), At(1969y / 12 / 31, 23h + 59min + 59s)},
    {"Year1900", At(1900y / 6 / 15, 6h + 7min + 8s + 999ms), At(1900y / 6 / 15, 6h + 7min + 8s)},
};

class DateTimeRoundTrip : public ::testing::TestWithParam<std::tuple<DateTimeAttribute, DateTimeCase>> {};

TEST_P(DateTimeRoundTrip, ReadsBackToTheSecond) {
    auto [attribute, c] = GetParam();
    MP3RecordingThreadWrapper job;
    (job.*attribute.set)(c.stored);
    EXPECT_EQ((job.*attribute.get)(), c.readBack);
}

// A date that was never set is reported by an exception, not by a default value a host could
// mistake for a real date. The stored case plays no part, so the check repeats for each row.
TEST_P(DateTimeRoundTrip, NeverSetThrows) {
    auto attribute = std::get<0>(GetParam());
    MP3RecordingThreadWrapper job;
    EXPECT_THROW((job.*attribute.get)(), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Attributes, DateTimeRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kDateTimeAttributes), ::testing::ValuesIn(kDateTimeCases)),
                         [](const auto& test) {
                             // The suffix joins both names, as in StartTime_Midnight; names must
                             // stay unique within the suite and free of punctuation other than the
                             // underscore.
                             return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
                         });

TEST(DateTimeFields, HoldOnlyYearToSecond) {
    SYSTEMTIME fields = VelmoraNative::DateTimeToFields(At(2021y / 7 / 4, 1h + 2min + 3s + 456ms));
    EXPECT_EQ(fields.wYear, 2021);
    EXPECT_EQ(fields.wMonth, 7);
    EXPECT_EQ(fields.wDay, 4);
    EXPECT_EQ(fields.wHour, 1);
    EXPECT_EQ(fields.wMinute, 2);
    EXPECT_EQ(fields.wSecond, 3);
    EXPECT_EQ(fields.wDayOfWeek, 0);
    // The 456 ms of the input are cut off, not kept in the field that could hold them.
    EXPECT_EQ(fields.wMilliseconds, 0);
}

struct StoredFieldsCase {
    const char* name;
    SYSTEMTIME fields;  // year, month, day of week, day, hour, minute, second, ms
    bool valid;
};
// The third value, the day of week, is 0 in every row and is not checked against the date: 31
// December 2020 was a Thursday and its row is still valid. A signed 64-bit nanosecond count
// reaches about 292 years either side of 1970, which rules out 1600 and 2300.
const StoredFieldsCase kStoredFields[] = {
    {"AllZero", {0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"Month13", {2020, 13, 0, 1, 0, 0, 0, 0}, false},
    {"Day0", {2020, 1, 0, 0, 0, 0, 0, 0}, false},
    {"Feb30", {2001, 2, 0, 30, 0, 0, 0, 0}, false},
    {"Feb29NotLeap", {2001, 2, 0, 29, 0, 0, 0, 0}, false},
    {"Feb29Leap", {2004, 2, 0, 29, 0, 0, 0, 0}, true},
    {"Hour24", {2020, 1, 0, 1, 24, 0, 0, 0}, false},
    {"Minute60", {2020, 1, 0, 1, 0, 60, 0, 0}, false},
    {"Second60", {2020, 1, 0, 1, 0, 0, 60, 0}, false},
    {"LastSecondOfYear", {2020, 12, 0, 31, 23, 59, 59, 0}, true},
    // Valid calendars the host's nanosecond date-time cannot hold.
    {"Year2300", {2300, 1, 0, 1, 0, 0, 0, 0}, false},
    {"Year65535", {65535, 1, 0, 1, 0, 0, 0, 0}, false},
    {"Year1600", {1600, 1, 0, 1, 0, 0, 0, 0}, false},
};

class StoredFields : public ::testing::TestWithParam<StoredFieldsCase> {};

TEST_P(StoredFields, InvalidOnesThrowValidOnesReadExactly) {
    const auto& c = GetParam();
    if (!c.valid) {
        EXPECT_THROW(VelmoraNative::FieldsToDateTime(c.fields), std::out_of_range);
        return;
    }
    DateTime read = VelmoraNative::FieldsToDateTime(c.fields);
    // Flooring to whole days leaves a time of day that is never negative, even before 1970.
    // Comparing the full remainder with the three fields also shows that no fraction was added.
    auto day = floor<days>(read);
    year_month_day date{day};
    hh_mm_ss time{read - day};
    EXPECT_EQ(date, year{c.fields.wYear} / c.fields.wMonth / c.fields.wDay);
    EXPECT_EQ(time.to_duration(), hours{c.fields.wHour} + minutes{c.fields.wMinute} + seconds{c.fields.wSecond});
}

INSTANTIATE_TEST_SUITE_P(Table, StoredFields, ::testing::ValuesIn(kStoredFields),
                         CaseName());

struct DurationCase {
    const char* name;
    nanoseconds stored;
    nanoseconds readBack;
};
// Each wrap is modulo 65536: 70000 days leave 4464, minus one second becomes 65535 seconds, and
// minus one day two hours becomes 65535 days and 65534 hours. The split into days comes first, so
// 50 hours are stored as 2 days and 2 hours.
const DurationCase kDurations[] = {
    {"Zero", 0ns, 0ns},
    {"FractionDropped", days{1} + 2h + 3min + 4s + 500ms, days{1} + 2h + 3min + 4s},
    {"DaysWrapAt16Bits", days{70000}, days{4464}},
    {"MinusOneSecond", -1s, seconds{65535}},
    {"MinusOneDayTwoHours", -(days{1} + 2h), days{65535} + hours{65534}},
    {"JustUnderADay", 23h + 59min + 59s + 999ms, 23h + 59min + 59s},
    {"HoursCarryIntoDays", 50h, days{2} + 2h},
};

class RecordingTime : public ::testing::TestWithParam<DurationCase> {};

TEST_P(RecordingTime, ReadsBackByComponents) {
    MP3RecordingThreadWrapper job;
    job.set_RecordingTime(GetParam().stored);
    // A wrapped component is neither rejected nor turned back into a negative one, so a stored -1
    // s reads as a little over 18 hours.
    EXPECT_EQ(job.get_RecordingTime(), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordingTime, ::testing::ValuesIn(kDurations),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
