// The runner's parts that need no sound: the free-space warning and the
// wall-clock wait.
#include <gtest/gtest.h>

#include <thread>

#include "runner/job_worker.h"
#include "runner/wall_clock_wait.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

TEST(LowSpace, WarnsOnlyWhenTheRecordingWouldNotFit) {
    // 128 kbit/s for an hour is 57.6 MB.
    EXPECT_FALSE(LowSpaceWarning(57.6e6, 128, hours(1), "/r"));
    auto warning = LowSpaceWarning(20e6, 128, hours(1), "/r");
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning, "only 20 MB free in /r, the recording needs about 58 MB; recording all the same");
    EXPECT_TRUE(LowSpaceWarning(100e6, 320, hours(1), "/r")) << "144 MB at 320 kbit/s";
}

TEST(WallClockWait, ReturnsWhenDueAndWhenPoked) {
    WallClockWait wait;
    const auto due = system_clock::now() + milliseconds(30);
    EXPECT_EQ(wait.Until(due), WallClockWait::Woke::Due);
    EXPECT_GE(system_clock::now(), due) << "never early";
    EXPECT_EQ(wait.Until(system_clock::now() - seconds(5)), WallClockWait::Woke::Due) << "a past instant at once";

    std::thread poker([&] { wait.Poke(); });
    EXPECT_EQ(wait.Until(system_clock::now() + hours(1)), WallClockWait::Woke::Poked);
    poker.join();
    wait.Poke();  // before the wait: it returns at once
    EXPECT_EQ(wait.Until(system_clock::now() + hours(1)), WallClockWait::Woke::Poked);
}

}  // namespace
}  // namespace VelmoraScheduler
