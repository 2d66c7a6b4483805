/*
 * Runs a private PulseAudio main loop on the caller's thread to connect and to wait for results.
 * Connect makes a context and then waits in RunUntil, as Complete does for an operation; RunUntil
 * checks its condition, the context and the deadline before each round of Iterate. Nothing moves
 * forward between calls, because only Iterate turns the loop.
 */
#include "velmora/platform/pulse/pulse_connection.h"

#include <algorithm>

namespace VelmoraNative {

PulseConnection::PulseConnection() : loop_(pa_mainloop_new()) {}

PulseConnection::~PulseConnection() = default;

bool PulseConnection::Connect(const std::string& server, std::chrono::milliseconds limit, std::string& error) {
    if (!loop_) {
        error = "no main loop";
        return false;
    }
    PulseProplistPtr properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Velmora");
    context_.reset(pa_context_new_with_proplist(pa_mainloop_get_api(loop_.get()), "Velmora", properties.get()));
    if (!context_) {
        error = "no context";
        return false;
    }
    // NOAUTOSPAWN: probing must never start a server on a machine that has none.
    if (pa_context_connect(context_.get(), server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        error = LastError();
        return false;
    }
    // Connecting is asynchronous: pa_context_connect only starts it, and the context becomes ready
    // in later rounds of the loop.
    if (!RunUntil([this] { return Ready(); }, Clock::now() + limit)) {
        pa_context_state_t state = pa_context_get_state(context_.get());
        error = PA_CONTEXT_IS_GOOD(state) ? "no answer in time" : LastError();
        return false;
    }
    return true;
}

bool PulseConnection::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a millisecond left truncates to 0 and counts as passed. A negative value must
        // not reach Iterate, where it would mean waiting without limit.
        if (left.count() <= 0) return false;
        if (!Iterate(left)) return false;
    }
    return true;
}

bool PulseConnection::Complete(pa_operation* operation, Clock::time_point deadline) {
    // libpulse gives a null operation when the request could not be made.
    if (!operation) return false;
    PulseOperationPtr owned(operation);
    bool done = RunUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
    // A cancelled operation has also stopped running, but is no success.
    return done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

bool PulseConnection::Iterate(std::chrono::milliseconds timeout) {
    // prepare/poll/dispatch is pa_mainloop_iterate with a time limit.
    int timeoutUs = timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), 60'000) * 1000);
    if (pa_mainloop_prepare(loop_.get(), timeoutUs) < 0) return false;
    if (pa_mainloop_poll(loop_.get()) < 0) return false;
    // Dispatch returns how many events it handled, so 0 is no failure.
    return pa_mainloop_dispatch(loop_.get()) >= 0;
}

void PulseConnection::Wakeup() { pa_mainloop_wakeup(loop_.get()); }

bool PulseConnection::Ready() const {
    return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

std::string PulseConnection::LastError() const {
    if (!context_) return "no context";
    return pa_strerror(pa_context_errno(context_.get()));
}

}  // namespace VelmoraNative
