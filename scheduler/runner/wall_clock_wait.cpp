/*
 * Sleeps in poll on two descriptors: a realtime timer armed for the wanted instant and an event
 * counter that Poke raises. A step of the clock cancels the timer, which shows as ECANCELED and is
 * returned as ClockSet. The counter keeps its value until read, so a Poke made while nobody waits
 * ends the next wait at once.
 */
#include "runner/wall_clock_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace VelmoraScheduler {

WallClockWait::WallClockWait() {
    timer_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    poke_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ < 0 || poke_ < 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        if (timer_ >= 0) close(timer_);
        if (poke_ >= 0) close(poke_);
        throw std::system_error(error, std::generic_category(), "timerfd/eventfd");
    }
}

WallClockWait::~WallClockWait() {
    close(timer_);
    close(poke_);
}

WallClockWait::Woke WallClockWait::Until(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since = when.time_since_epoch();
    itimerspec spec{};
    auto whole = duration_cast<seconds>(since);
    spec.it_value.tv_sec = static_cast<time_t>(whole.count());
    spec.it_value.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - whole).count());
    // An instant at or before the epoch must still expire at once.
    if (spec.it_value.tv_sec <= 0 && spec.it_value.tv_nsec <= 0) spec.it_value.tv_nsec = 1;  // zero disarms
    if (timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
        if (errno == ECANCELED) return Woke::ClockSet;
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    }
    while (true) {
        pollfd fds[2] = {{timer_, POLLIN, 0}, {poke_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // A poke wins when both are ready; the next call arms the timer anew. The read resets the
        // counter, so several pokes make one wake.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] auto ignored = read(poke_, &count, sizeof count);
            return Woke::Poked;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(timer_, &expirations, sizeof expirations) < 0) {
                if (errno == ECANCELED) return Woke::ClockSet;
                // Nothing to read after all: the timer is still armed, so poll again.
                if (errno == EAGAIN || errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "timerfd read");
            }
            return Woke::Due;
        }
    }
}

void WallClockWait::Poke() {
    uint64_t one = 1;
    [[maybe_unused]] auto ignored = write(poke_, &one, sizeof one);
}

}  // namespace VelmoraScheduler
