// The signals that end a recording (SIGINT, SIGTERM, SIGHUP), taken
// synchronously: they are blocked from construction on, in this thread and
// in every thread started after it, and read from a signalfd. They stay
// blocked until the process exits, so a second signal that comes while the
// recording is being finished (Ctrl-C twice, TERM then INT) waits, unread,
// and can never end the program before the file is closed.
#pragma once

#include <signal.h>

#include <chrono>

namespace VelmoraRec {

class StopSignals {
public:
    // Construct before any thread is started.
    StopSignals();
    // Closes the descriptor; the signals stay blocked.
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits at most `timeout` for one of the signals: its number, or 0.
    int Wait(std::chrono::nanoseconds timeout) const;
    // Waits, without a time limit, until `descriptor` has data or its
    // writer's end (a pipe waiting for its writer), or a signal comes: 0 for
    // the descriptor, else the signal's number.
    int WaitForInput(int descriptor) const;

private:
    int Read() const;

    sigset_t signals_{};
    int descriptor_ = -1;
};

// "SIGINT", "SIGTERM", "SIGHUP".
const char* SignalName(int signal);

}  // namespace VelmoraRec
