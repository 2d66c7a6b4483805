#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>

namespace VelmoraRec {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

StopSignals::~StopSignals() {
    timespec noWait{};
    while (sigtimedwait(&signals_, nullptr, &noWait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::Wait(std::chrono::nanoseconds timeout) const {
    if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    int signal = sigtimedwait(&signals_, nullptr, &wait);
    return signal > 0 ? signal : 0;  // EAGAIN: time is up; EINTR: another signal, look again later
}

}  // namespace VelmoraRec
