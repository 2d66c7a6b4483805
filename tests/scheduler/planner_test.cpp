// The planner's occurrences across the year, as tables of cases with the
// time zone set per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/planner.h"
#include "time_zone.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

// Reads the text in the zone in force at the moment of the call, so a test sets its zone first.
// The text must be well formed, because the parse result is dereferenced unchecked.
Instant At(const char* local) { return ResolveLocal(*ParseLocalDateTime(local)); }

// The string needs at least seven characters, as the loop reads exactly that many. "0101010" sets
// indexes 1, 3 and 5: Monday, Wednesday and Friday.
std::array<bool, 7> Days(const char* sevenFlags) {  // "SMTWTFS" positions, '1' set
    std::array<bool, 7> days{};
    for (int i = 0; i < 7; ++i) days[i] = sevenFlags[i] == '1';
    return days;
}

// One reservation, the span to ask about, and the windows expected back. All times are local to
// the row's zone.
struct PlanCase {
    const char* name;
    const char* zone;
    const char* start;
    int durationSeconds;
    // All zeros makes a one-shot that runs on the date in start; otherwise start gives the time of
    // day and the earliest date.
    const char* days;  // Sunday first
    // Moves a weekly show that starts before 05:00 to the calendar date after its named day. A
    // one-shot keeps its own date, as the two Elapsed rows show: both set the flag at 01:30 and
    // stay on the date given.
    bool night;
    bool enabled;
    int preRoll;
    int postRoll;
    // An occurrence belongs to the span when its window overlaps it, even if it began earlier: a
    // show running from 23:30 to 00:30 is found by the span 00:10 to 00:11.
    const char* from;
    const char* to;
    std::vector<std::string> expected;  // "windowStart .. windowEnd" as instants with offsets
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the row.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, GivesTheOccurrencesOfTheSpan) {
    const auto& c = GetParam();
    // Must come before the calls to At and OccurrencesBetween below, which depend on the current
    // zone.
    VelmoraSchedulerTest::TimeZone zone(c.zone);
    Reservation r;
    r.id = 7;
    r.name = "P";
    r.saveLocation = "/r";
    r.start = *ParseLocalDateTime(c.start);
    r.duration = seconds(c.durationSeconds);
    r.days = Days(c.days);
    r.nightProgramme = c.night;
    r.enabled = c.enabled;
    r.preRoll = seconds(c.preRoll);
    r.postRoll = seconds(c.postRoll);
    std::vector<std::string> got;
    for (const Occurrence& o : OccurrencesBetween(r, At(c.from), At(c.to))) {
        EXPECT_EQ(o.reservation, 7);
        // Subtracting instants ignores the wall clock. Two hours from 01:30+02:00 on the autumn
        // change end at 02:30+01:00, only one hour later by the clock.
        EXPECT_EQ(o.end - o.start, r.duration) << "a duration is elapsed time";
        // The window is the recording widened by its rolls: 08:00 for 600 seconds with rolls of 60
        // and 120 gives 07:59 to 08:12.
        got.push_back(FormatInstant(o.windowStart) + " .. " + FormatInstant(o.windowEnd));
    }
    // Comparing whole lists also checks the count and the order, and that an empty expectation
    // yields nothing.
    EXPECT_EQ(got, c.expected);
}

// Weekday flags rest on real dates: 2026-01-05 is a Monday. The end of a window is exclusive, so
// one that closes at 08:12 is found from 08:11 but not from 08:12. In RepeatedHourRecordedOnce the
// end looks earlier than the start, yet 02:30+02:00 to 02:00+01:00 is the full 1800 seconds.
const PlanCase kCases[] = {
    {"WeekdaysInJanuary", "Europe/Berlin", "2026-01-05T08:00", 1800, "0101010", false, true, 0, 0,
     "2026-01-05T00:00", "2026-01-12T00:00",
     {"2026-01-05T08:00:00+01:00 .. 2026-01-05T08:30:00+01:00", "2026-01-07T08:00:00+01:00 .. 2026-01-07T08:30:00+01:00",
      "2026-01-09T08:00:00+01:00 .. 2026-01-09T08:30:00+01:00"}},
    {"NothingBeforeItsFirstDate", "Europe/Berlin", "2026-01-07T08:00", 1800, "0101010", false, true, 0, 0,
     "2026-01-05T00:00", "2026-01-09T00:00", {"2026-01-07T08:00:00+01:00 .. 2026-01-07T08:30:00+01:00"}},
    {"SpringGapStartsAfterTheGap", "Europe/Berlin", "2026-03-22T02:30", 3600, "1000000", false, true, 0, 0,
     "2026-03-21T00:00", "2026-04-06T00:00",
     {"2026-03-22T02:30:00+01:00 .. 2026-03-22T03:30:00+01:00", "2026-03-29T03:00:00+02:00 .. 2026-03-29T04:00:00+02:00",
      "2026-04-05T02:30:00+02:00 .. 2026-04-05T03:30:00+02:00"}},
    {"RepeatedHourRecordedOnce", "Europe/Berlin", "2026-10-18T02:30", 1800, "1000000", false, true, 0, 0,
     "2026-10-24T00:00", "2026-10-26T00:00", {"2026-10-25T02:30:00+02:00 .. 2026-10-25T02:00:00+01:00"}},
    {"ElapsedAcrossAutumnChange", "Europe/Berlin", "2026-10-25T01:30", 7200, "0000000", true, true, 0, 0,
     "2026-10-25T00:00", "2026-10-26T00:00", {"2026-10-25T01:30:00+02:00 .. 2026-10-25T02:30:00+01:00"}},
    {"ElapsedAcrossSpringChange", "Europe/Berlin", "2026-03-29T01:30", 3600, "0000000", true, true, 0, 0,
     "2026-03-29T00:00", "2026-03-30T00:00", {"2026-03-29T01:30:00+01:00 .. 2026-03-29T03:30:00+02:00"}},
    {"LeapDay", "UTC", "2028-02-15T20:00", 600, "0010000", false, true, 0, 0, "2028-02-20T00:00",
     "2028-03-08T00:00",
     {"2028-02-22T20:00:00+00:00 .. 2028-02-22T20:10:00+00:00", "2028-02-29T20:00:00+00:00 .. 2028-02-29T20:10:00+00:00",
      "2028-03-07T20:00:00+00:00 .. 2028-03-07T20:10:00+00:00"}},
    {"OneShotOnLeapDay", "UTC", "2028-02-29T12:00", 600, "0000000", false, true, 0, 0, "2028-02-01T00:00",
     "2028-03-31T00:00", {"2028-02-29T12:00:00+00:00 .. 2028-02-29T12:10:00+00:00"}},
    {"MonthEndAndYearEnd", "Asia/Tokyo", "2026-12-26T23:30", 3600, "0000101", false, true, 0, 0,
     "2026-12-30T00:00", "2027-01-03T00:00",
     {"2026-12-31T23:30:00+09:00 .. 2027-01-01T00:30:00+09:00", "2027-01-02T23:30:00+09:00 .. 2027-01-03T00:30:00+09:00"}},
    // Monday's late-night show at 01:00 is on the air on Tuesday's calendar date.
    {"NightProgrammeBelongsToThePreviousDay", "Asia/Tokyo", "2026-01-05T01:00", 3600, "0100000", true, true, 0, 0,
     "2026-01-05T00:00", "2026-01-14T00:00",
     {"2026-01-06T01:00:00+09:00 .. 2026-01-06T02:00:00+09:00", "2026-01-13T01:00:00+09:00 .. 2026-01-13T02:00:00+09:00"}},
    {"WithoutTheNightFlagTheCalendarDay", "Asia/Tokyo", "2026-01-05T01:00", 3600, "0100000", false, true, 0, 0,
     "2026-01-05T00:00", "2026-01-13T00:00",
     {"2026-01-05T01:00:00+09:00 .. 2026-01-05T02:00:00+09:00", "2026-01-12T01:00:00+09:00 .. 2026-01-12T02:00:00+09:00"}},
    {"NightFlagFromFiveOnIsTheCalendarDay", "Asia/Tokyo", "2026-01-05T05:00", 3600, "0100000", true, true, 0, 0,
     "2026-01-05T00:00", "2026-01-06T00:00", {"2026-01-05T05:00:00+09:00 .. 2026-01-05T06:00:00+09:00"}},
    {"OneShotInThePast", "UTC", "2026-01-05T08:00", 600, "0000000", false, true, 0, 0, "2026-01-06T00:00",
     "2026-01-07T00:00", {}},
    {"Disabled", "UTC", "2026-01-05T08:00", 600, "1111111", false, false, 0, 0, "2026-01-05T00:00",
     "2026-01-07T00:00", {}},
    {"RollsWidenTheWindow", "UTC", "2026-01-05T08:00", 600, "0000000", false, true, 60, 120, "2026-01-05T08:11",
     "2026-01-05T09:00", {"2026-01-05T07:59:00+00:00 .. 2026-01-05T08:12:00+00:00"}},
    {"WindowEndedBeforeTheSpan", "UTC", "2026-01-05T08:00", 600, "0000000", false, true, 60, 120, "2026-01-05T08:12",
     "2026-01-05T09:00", {}},
    {"InsideItsWindowNow", "UTC", "2026-01-04T23:30", 3600, "1111111", false, true, 0, 0, "2026-01-05T00:10",
     "2026-01-05T00:11", {"2026-01-04T23:30:00+00:00 .. 2026-01-05T00:30:00+00:00"}},
    {"EveryDayAcrossAWholeYear", "UTC", "2026-01-01T12:00", 60, "1111111", false, true, 0, 0, "2026-12-30T00:00",
     "2027-01-02T00:00",
     {"2026-12-30T12:00:00+00:00 .. 2026-12-30T12:01:00+00:00", "2026-12-31T12:00:00+00:00 .. 2026-12-31T12:01:00+00:00",
      "2027-01-01T12:00:00+00:00 .. 2027-01-01T12:01:00+00:00"}},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Plan, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PlanYear, WeeklyReservationHasFiftyTwoOrFiftyThreeOccurrencesEachOnItsDay) {
    VelmoraSchedulerTest::TimeZone zone("Europe/Berlin");
    Reservation r;
    // The start is a Thursday, so the first occurrence is Sunday 4 January. Fifty-one weeks later
    // is 27 December, and the next Sunday falls in 2027, which makes 52.
    r.start = *ParseLocalDateTime("2026-01-01T02:30");  // in the spring gap on one Sunday, repeated on another
    r.duration = hours(1);
    r.days = Days("1000000");
    // At 02:30, before 05:00, the night flag would put the Sunday show on Monday's date and break
    // the weekday check.
    r.nightProgramme = false;
    auto all = OccurrencesBetween(r, At("2026-01-01T00:00"), At("2027-01-01T00:00"));
    ASSERT_EQ(all.size(), 52u);
    // Starts at 1 because each entry is compared with the one before; strictly growing starts rule
    // out a duplicate from the repeated hour.
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_GT(all[i].start, all[i - 1].start);
        // Flooring to days works in UTC. Sunday 02:30 in Berlin is 01:30 UTC in winter and 00:30
        // in summer, and the three added hours move both further inside the same Sunday.
        EXPECT_EQ(weekday(floor<days>(all[i].start + hours(3))), Sunday) << FormatInstant(all[i].start);
    }
}

// Varies only what decides whether two windows meet: the roll of each reservation that faces the
// other, and when the second one starts.
struct OverlapCase {
    const char* name;
    int firstPostRoll;
    int secondPreRoll;
    const char* secondStart;
    bool overlaps;
};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

class Overlap : public ::testing::TestWithParam<OverlapCase> {};

// The first reservation runs Monday to Friday from 08:00 to 09:00; the second, also an hour long,
// is checked against it over January.
TEST_P(Overlap, ShowsTheOccurrencesASaveWouldMeet) {
    const auto& c = GetParam();
    VelmoraSchedulerTest::TimeZone zone("UTC");
    Reservation first;
    first.id = 1;
    first.start = *ParseLocalDateTime("2026-01-05T08:00");
    first.duration = hours(1);
    first.days = Days("0111110");
    first.postRoll = seconds(c.firstPostRoll);
    Reservation second;
    second.id = 2;
    second.start = *ParseLocalDateTime(c.secondStart);
    second.duration = hours(1);
    second.preRoll = seconds(c.secondPreRoll);
    // The list holds the second reservation itself as well. The expected counts, none or one, mean
    // that it must not be reported as overlapping itself.
    std::vector<Reservation> others{first, second};
    auto overlaps = Overlapping(second, others, At("2026-01-01T00:00"), At("2026-02-01T00:00"));
    if (!c.overlaps) {
        EXPECT_TRUE(overlaps.empty());
        return;
    }
    // Guards the indexing below, and shows that only one of the first reservation's many January
    // occurrences is met.
    ASSERT_EQ(overlaps.size(), 1u);
    EXPECT_EQ(overlaps[0].reservation, 1);
    // What comes back is the other reservation's occurrence, with its start before any roll, not
    // the time of the one being saved.
    EXPECT_EQ(FormatInstant(overlaps[0].start), "2026-01-07T08:00:00+00:00");
}

// On Wednesday 7 January the first recording ends at 09:00, just as the second starts; touching
// windows do not overlap. A post-roll of 30 seconds moves that end to 09:00:30, and a pre-roll of
// 30 moves the second start to 08:59:30, so either is enough. 10 January is a Saturday, when the
// first is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overlap,
    ::testing::Values(OverlapCase{"BackToBackWithoutRollsDoNot", 0, 0, "2026-01-07T09:00", false},
                      OverlapCase{"BackToBackWithAPostRoll", 30, 0, "2026-01-07T09:00", true},
                      OverlapCase{"BackToBackWithAPreRoll", 0, 30, "2026-01-07T09:00", true},
                      OverlapCase{"InsideTheOther", 0, 0, "2026-01-07T08:15", true},
                      OverlapCase{"OnADayTheOtherIsOff", 0, 0, "2026-01-10T08:15", false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace VelmoraScheduler
