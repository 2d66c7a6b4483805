// Owners for libpulse objects. A context or stream loses its callbacks
// before it is released, so nothing calls back into an object being torn
// down.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

namespace VelmoraNative {

// Contexts use the loop's API, so they must be released before it.
struct PulseMainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
// Disconnecting changes the context's state, which would call the state callback if it were still
// set.
struct PulseContextRelease {
    void operator()(pa_context* context) const {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct PulseStreamRelease {
    void operator()(pa_stream* stream) const {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream, nullptr, nullptr);
        // Only a stream that is ready is disconnected; in the other states just our reference
        // goes.
        if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
// Dropping the reference does not cancel: an operation still running goes on, and its callback may
// still come.
struct PulseOperationRelease {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
struct PulseProplistFree {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};

using PulseMainloopPtr = std::unique_ptr<pa_mainloop, PulseMainloopFree>;
using PulseContextPtr = std::unique_ptr<pa_context, PulseContextRelease>;
using PulseStreamPtr = std::unique_ptr<pa_stream, PulseStreamRelease>;
using PulseOperationPtr = std::unique_ptr<pa_operation, PulseOperationRelease>;
using PulseProplistPtr = std::unique_ptr<pa_proplist, PulseProplistFree>;

}  // namespace VelmoraNative
