// Sleeping until a wall-clock instant that notices when the clock is set
// (an NTP step, the administrator) instead of polling for it: a realtime
// timerfd with TFD_TIMER_CANCEL_ON_SET, and an eventfd to be woken early.
// A suspend ends the wait on resume when the instant has passed meanwhile.
#pragma once

#include <chrono>

namespace VelmoraScheduler {

class WallClockWait {
public:
    enum class Woke { Due, ClockSet, Poked };

    WallClockWait();
    ~WallClockWait();
    WallClockWait(const WallClockWait&) = delete;
    WallClockWait& operator=(const WallClockWait&) = delete;

    // One thread waits at a time.
    Woke Until(std::chrono::system_clock::time_point when);
    // From any thread: the wait returns (now, or at once next time).
    void Poke();

private:
    int timer_ = -1;
    int poke_ = -1;
};

}  // namespace VelmoraScheduler
