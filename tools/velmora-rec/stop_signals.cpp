/*
 * Turns the stop signals into something a thread can wait for beside a timeout or another
 * descriptor. The constructor blocks them and opens a signalfd; both waits poll that descriptor
 * and fetch the number through Read, one signal a call.
 */
#include "stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace VelmoraRec {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    // Unblocked, a signal would take its default action and end the process instead of reaching
    // the descriptor.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    descriptor_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
    if (descriptor_ >= 0) close(descriptor_);
}

int StopSignals::Read() const {
    // The descriptor is non-blocking: with nothing pending the read fails and the result is 0, no
    // signal.
    signalfd_siginfo info{};
    if (read(descriptor_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

int StopSignals::Wait(std::chrono::nanoseconds timeout) const {
    // ppoll refuses a negative time. Zero only looks, which lets a caller drain pending signals.
    if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // 1.5 s is split into 1 s and 500,000,000 ns.
    timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    pollfd watched{descriptor_, POLLIN, 0};
    // EINTR (another signal) or time up: 0, the caller looks again.
    if (ppoll(&watched, 1, &wait, nullptr) <= 0) return 0;
    return Read();
}

int StopSignals::WaitForInput(int descriptor) const {
    while (true) {
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {descriptor_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;  // let the reader find out what is wrong
        }
        // Looked at first, so a signal wins when both descriptors are ready.
        if (watched[1].revents != 0)
            if (int signal = Read(); signal != 0) return signal;
        // Any event counts, a hang-up or error too, since waiting on would only report it again.
        if (watched[0].revents != 0) return 0;
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace VelmoraRec
