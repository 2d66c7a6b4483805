// The signals that end a recording (SIGINT, SIGTERM, SIGHUP), taken
// synchronously: they stay blocked from construction on, in this thread and
// in every thread started after it, and are read with sigtimedwait. A signal
// that arrives while the recording is being stopped therefore waits, and
// cannot end the program before the file is closed.
#pragma once

#include <signal.h>

#include <chrono>

namespace VelmoraRec {

class StopSignals {
public:
    // Construct before any thread is started.
    StopSignals();
    // Discards the signals still pending, then restores the mask.
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits at most `timeout` for one of the signals: its number, or 0.
    int Wait(std::chrono::nanoseconds timeout) const;

private:
    sigset_t signals_{};
    sigset_t previous_{};
};

}  // namespace VelmoraRec
