/*
 * Supplies the local date and time as calendar fields, from the system clock or from a function
 * set in its place. SetLocalClock swaps a shared pointer under a mutex; GetLocalTime copies it
 * under the same mutex but calls the function unlocked, so a clock replaced meanwhile lives until
 * its call ends.
 */
#include "velmora/platform/clock.h"

#include <sys/time.h>

#include <ctime>
#include <memory>
#include <mutex>

namespace VelmoraNative {
namespace {
std::mutex clockMutex;
std::shared_ptr<const LocalClock> fixedClock;  // guarded by clockMutex

SYSTEMTIME SystemLocalTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    SYSTEMTIME now{};
    now.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    now.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    now.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    now.wDay = static_cast<uint16_t>(local.tm_mday);
    now.wHour = static_cast<uint16_t>(local.tm_hour);
    now.wMinute = static_cast<uint16_t>(local.tm_min);
    // tm_sec can reach 60 in a leap second, which is reported as a second 59.
    now.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    now.wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
    return now;
}
}  // namespace

void GetLocalTime(SYSTEMTIME* now) {
    if (!now) return;
    std::shared_ptr<const LocalClock> clock;
    {
        std::lock_guard lock(clockMutex);
        clock = fixedClock;
    }
    *now = clock ? (*clock)() : SystemLocalTime();
}

void SetLocalClock(LocalClock clock) {
    auto next = clock ? std::make_shared<const LocalClock>(std::move(clock)) : nullptr;
    std::lock_guard lock(clockMutex);
    fixedClock = std::move(next);
}

}  // namespace VelmoraNative
