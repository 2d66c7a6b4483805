// Capture from one PulseAudio source through a record stream on a private
// connection. Open connects the stream corked; Start uncorks it and runs the
// connection's loop on a thread of the stream's own, which moves each
// fragment into the sink as it arrives; Stop ends the thread, corks and
// flushes. A stream or context that fails or terminates (the server quit,
// the source went away) is reported lost and the thread ends.
//
// Threads: Open on any thread; Start, Stop and the destructor from the
// capture object's thread, one at a time. Between Start and Stop only the
// capture thread touches the connection (Stop only wakes it).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/pulse/pulse_connection.h"

namespace VelmoraNative {

class PulseCaptureStream final : public CaptureStream {
public:
    // `source` empty: the server's default source, following the server when
    // the default changes; otherwise that source alone (never moved).
    // DSERR_NODRIVER when the source cannot be recorded.
    static HRESULT Open(std::unique_ptr<PulseConnection> connection, const std::string& source,
                        const CaptureFormat& format, size_t periodBytes, std::unique_ptr<CaptureStream>& stream);
    ~PulseCaptureStream() override;

    HRESULT Start(FrameSink& sink) override;
    void Stop() override;

private:
    explicit PulseCaptureStream(std::unique_ptr<PulseConnection> connection);

    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnOverflow(pa_stream* stream, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnContextState(pa_context* context, void* self);
    void Run();
    void CheckAlive();

    std::unique_ptr<PulseConnection> connection_;
    PulseStreamPtr stream_;  // released before the connection
    // Loop-thread state: written by the owner only while no loop runs.
    FrameSink* sink_ = nullptr;
    size_t pieceBytes_ = 0;
    bool lost_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace VelmoraNative
