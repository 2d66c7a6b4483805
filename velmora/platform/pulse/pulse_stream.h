// Capture from one PulseAudio source through a record stream on the
// process's shared link. Open connects the stream corked; Start uncorks it;
// the link's loop thread moves each fragment into the sink as it arrives,
// no faster than the sink has room (the server keeps the rest, so a
// consumer held up for a while loses nothing); Stop corks it, delivering
// what was recorded up to then. A stream that fails or terminates (the
// server quit, the source went away) is reported lost, once.
//
// Threads: Open on any thread; Start, Stop and the destructor from the
// capture object's side, one at a time. Stream state is guarded by the
// link's lock; the callbacks run on the link's loop thread with it held.
#pragma once

#include <memory>
#include <string>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/pulse/pulse_link.h"

namespace VelmoraNative {

class PulseCaptureStream final : public CaptureStream {
public:
    // `source` empty: the server's default source, following the server when
    // the default changes; otherwise that source alone, never moved (its
    // removal is a loss). DSERR_NODRIVER when the source cannot be recorded.
    static HRESULT Open(std::shared_ptr<PulseLink> link, const std::string& source, const CaptureFormat& format,
                        size_t periodBytes, std::unique_ptr<CaptureStream>& stream);
    ~PulseCaptureStream() override;

    HRESULT Start(FrameSink& sink) override;
    void Stop() override;

private:
    PulseCaptureStream(std::shared_ptr<PulseLink> link, size_t frameBytes);

    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnRoomRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    void Drain();
    void CheckAlive();
    void RetryLater();

    const std::shared_ptr<PulseLink> link_;
    const size_t frameBytes_;
    pa_stream* stream_ = nullptr;     // the link's lock for all below
    pa_time_event* retry_ = nullptr;  // armed while audio waits for room
    FrameSink* sink_ = nullptr;
    size_t pieceBytes_ = 0;
    size_t consumed_ = 0;  // of the fragment at the head of the stream
    bool lost_ = false;
};

}  // namespace VelmoraNative
