// Local times to instants under our daylight-saving policy, in real zones.
#include <gtest/gtest.h>

#include "model/local_time.h"
#include "time_zone.h"

namespace VelmoraScheduler {
namespace {

// One row: a wall-clock time in a zone, and the instant it must name. The offset in the expected
// text is part of the check, because it alone tells the two passes of a repeated hour apart.
struct ResolveCase {
    const char* zone;
    const char* local;
    const char* instant;  // as FormatInstant writes it in that zone
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

// ResolveLocal and FormatInstant take no zone argument, so the zone object is made before either
// call and lives until the comparison is done.
TEST_P(Resolve, NamesTheInstantOurPolicyChooses) {
    const auto& c = GetParam();
    VelmoraSchedulerTest::TimeZone zone(c.zone);
    auto local = ParseLocalDateTime(c.local);
    // Stops the case here, since the next line dereferences the optional.
    ASSERT_TRUE(local) << c.local;
    EXPECT_EQ(FormatInstant(ResolveLocal(*local)), c.instant);
}

// In Berlin 02:30 on 2026-10-25 happens twice, at 00:30 UTC with +02:00 and at 01:30 UTC with
// +01:00; the row expects the first. On 2026-03-29 the whole missing hour collapses to one
// instant, 03:00+02:00, while 01:59:59 just before it is left alone.
INSTANTIATE_TEST_SUITE_P(
    Zones, Resolve,
    ::testing::Values(
        ResolveCase{"Europe/Berlin", "2026-01-15T08:00:00", "2026-01-15T08:00:00+01:00"},
        ResolveCase{"Europe/Berlin", "2026-07-15T08:00:00", "2026-07-15T08:00:00+02:00"},
        // Spring forward 02:00 -> 03:00: inside the gap is the first instant after it.
        ResolveCase{"Europe/Berlin", "2026-03-29T02:00:00", "2026-03-29T03:00:00+02:00"},
        ResolveCase{"Europe/Berlin", "2026-03-29T02:30:00", "2026-03-29T03:00:00+02:00"},
        ResolveCase{"Europe/Berlin", "2026-03-29T01:59:59", "2026-03-29T01:59:59+01:00"},
        ResolveCase{"Europe/Berlin", "2026-03-29T03:00:00", "2026-03-29T03:00:00+02:00"},
        // Fall back 03:00 -> 02:00: the repeated hour is its first occurrence (mktime picks the second).
        ResolveCase{"Europe/Berlin", "2026-10-25T02:30:00", "2026-10-25T02:30:00+02:00"},
        ResolveCase{"Europe/Berlin", "2026-10-25T02:00:00", "2026-10-25T02:00:00+02:00"},
        ResolveCase{"Europe/Berlin", "2026-10-25T03:00:00", "2026-10-25T03:00:00+01:00"},
        ResolveCase{"America/New_York", "2026-03-08T02:30:00", "2026-03-08T03:00:00-04:00"},
        ResolveCase{"America/New_York", "2026-11-01T01:30:00", "2026-11-01T01:30:00-04:00"},
        ResolveCase{"Asia/Tokyo", "2026-10-25T02:30:00", "2026-10-25T02:30:00+09:00"},
        ResolveCase{"UTC", "2028-02-29T23:59:59", "2028-02-29T23:59:59+00:00"},
        // Half-hour offset with its own changes.
        ResolveCase{"Australia/Adelaide", "2026-10-04T02:15:00", "2026-10-04T03:00:00+10:30"}));

TEST(ParseLocalDateTime, AcceptsTheFormsUsersWriteAndRefusesTheRest) {
    // Either T or a space may separate date and time, and seconds left out become 0.
    EXPECT_EQ(ParseLocalDateTime("2026-01-05T08:30:15"), (LocalDateTime{2026, 1, 5, 8, 30, 15}));
    EXPECT_EQ(ParseLocalDateTime("2026-01-05 08:30"), (LocalDateTime{2026, 1, 5, 8, 30, 0}));
    // Fields must have their full width and be in range, and nothing may follow them. A trailing Z
    // is refused too: the text is a local time and carries no zone.
    for (const char* bad : {"", "2026-02-30T08:00:00", "2026-13-01T08:00", "2026-01-05T24:00", "2026-01-05T08:60",
                            "2026-1-5T08:00", "2026-01-05X08:00", "2026-01-05T08:00:00Z", "2026-01-05T08:00:61",
                            "tomorrow"})
        EXPECT_FALSE(ParseLocalDateTime(bad)) << bad;
    // The day is checked against the month of that very year: 2028 is a leap year, 2027 is not.
    EXPECT_TRUE(ParseLocalDateTime("2028-02-29T00:00"));
    EXPECT_FALSE(ParseLocalDateTime("2027-02-29T00:00"));
}

}  // namespace
}  // namespace VelmoraScheduler
