// A main loop of our own and a context on it, connected to a PulseAudio
// server (or PipeWire's pulse server). The loop runs only inside the calls
// below, on the calling thread: no hidden threads.
//
// Threads: one thread at a time (libpulse's main loop is not thread-safe);
// only Wakeup may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "velmora/platform/pulse/pulse_handles.h"

namespace VelmoraNative {

class PulseConnection {
public:
    using Clock = std::chrono::steady_clock;

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects to `server` (empty: the one the environment names) within
    // `limit`, never starting a server. False with the reason in `error`.
    bool Connect(const std::string& server, std::chrono::milliseconds limit, std::string& error);

    // Runs the loop until `done` holds; false when the deadline passes or
    // the context fails first.
    bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // Runs the loop until the operation completes (false: deadline, failure).
    bool Complete(pa_operation* operation, Clock::time_point deadline);
    // One round of the loop: waits up to `timeout` (negative: no limit) for
    // an event or a Wakeup, then dispatches. False when the loop failed.
    bool Iterate(std::chrono::milliseconds timeout);
    // Interrupts a wait in Iterate. Any thread.
    void Wakeup();

    bool Ready() const;
    std::string LastError() const;  // the context's last error, as text
    pa_context* Context() const { return context_.get(); }

private:
    PulseMainloopPtr loop_;
    PulseContextPtr context_;  // released before the loop
};

}  // namespace VelmoraNative
