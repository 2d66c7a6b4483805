// Durations and days as people write them.
#include <gtest/gtest.h>

#include "cli/human_input.h"

namespace VelmoraScheduler {
namespace {

using std::chrono::seconds;

// A duration is a sum of units, so 1h30m is 3600 + 1800 = 5400 seconds, and a bare number counts
// as seconds. The case of the unit letters does not matter.
TEST(HumanDuration, ReadsTheFormsPeopleWrite) {
    const std::pair<const char*, long> good[] = {{"1h30m", 5400}, {"90m", 5400}, {"45s", 45}, {"5400", 5400},
                                                 {"2h", 7200},    {"1h1s", 3601}, {"1H30M", 5400}, {"0", 0}};
    for (auto [text, value] : good) EXPECT_EQ(ParseHumanDuration(text), seconds(value)) << text;
    // Units run from large to small and appear once at most, which rules out 30m1h and 1h1h. A
    // number without a unit is taken only when it stands alone, so 1h30 is refused rather than
    // guessed at.
    for (const char* bad : {"", "h", "1x", "30m1h", "1h1h", "1.5h", "-5", "10 m", "1h30"})
        EXPECT_FALSE(ParseHumanDuration(bad)) << bad;
    EXPECT_EQ(FormatHumanDuration(seconds(5400)), "1h30m");
    EXPECT_EQ(FormatHumanDuration(seconds(3601)), "1h1s");
    EXPECT_EQ(FormatHumanDuration(seconds(45)), "45s");
}

TEST(HumanDays, ReadsRangesListsAndNames) {
    using Days = std::array<bool, 7>;
    // Index 0 is Sunday. A range may wrap past Saturday: fri-mon sets 5, 6, 0 and 1. The word once
    // parses to seven false flags, which is a valid answer and not the same as a failed parse.
    const std::pair<const char*, Days> good[] = {
        {"mon-fri", {0, 1, 1, 1, 1, 1, 0}}, {"sat,sun", {1, 0, 0, 0, 0, 0, 1}}, {"weekdays", {0, 1, 1, 1, 1, 1, 0}},
        {"daily", {1, 1, 1, 1, 1, 1, 1}},   {"Monday", {0, 1, 0, 0, 0, 0, 0}},  {"fri-mon", {1, 1, 0, 0, 0, 1, 1}},
        {"tu, th", {0, 0, 1, 0, 1, 0, 0}},  {"once", {0, 0, 0, 0, 0, 0, 0}},    {"weekends", {1, 0, 0, 0, 0, 0, 1}}};
    for (const auto& [text, days] : good) EXPECT_EQ(ParseDays(text), days) << text;
    for (const char* bad : {"", "someday", "mon-", "m", ",mon", "mon,,tue"}) EXPECT_FALSE(ParseDays(bad)) << bad;
    // Only spellings that FormatDays itself produces survive the round trip; weekdays, for one,
    // would come back as mon-fri. Sunday is written last although it is index 0.
    for (const char* roundTrip : {"mon-fri", "sat,sun", "daily", "once", "mon,wed,fri", "tue-thu,sun"})
        EXPECT_EQ(FormatDays(*ParseDays(roundTrip)), roundTrip);
}

TEST(HumanMode, NamesAndNumbers) {
    EXPECT_EQ(ParseMode("mono"), 3);
    EXPECT_EQ(ParseMode("Joint"), 1);
    EXPECT_EQ(ParseMode("2"), 2);
    EXPECT_FALSE(ParseMode("quad"));
    EXPECT_FALSE(ParseMode("4"));
}

}  // namespace
}  // namespace VelmoraScheduler
