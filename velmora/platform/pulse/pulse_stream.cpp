/*
 * Runs a PulseAudio record stream whose callbacks feed a sink. The read callback and the retry
 * timer both lead to Drain, which hands recorded fragments to the sink and arms the timer again
 * when the sink is full. State changes lead to CheckAlive, which remembers a loss and reports it.
 * Open, Start and Stop wait under the link's lock for the server's answers, and the callbacks go
 * on running during those waits.
 */
#include "velmora/platform/pulse/pulse_stream.h"

#include "velmora/platform/pulse/pulse_drain.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// How soon audio that found the sink full is offered again.
constexpr pa_usec_t kRoomRetryUs = 10'000;

// Gives DrainRecorded the peek and drop of a stream it borrows.
class StreamRecorded final : public RecordedData {
public:
    explicit StreamRecorded(pa_stream* stream) : stream_(stream) {}
    int Peek(const void** data, size_t* bytes) override { return pa_stream_peek(stream_, data, bytes); }
    int Drop() override { return pa_stream_drop(stream_); }

private:
    pa_stream* stream_;
};

PulseLink::Clock::time_point Deadline() { return PulseLink::Clock::now() + kPulseServerLimit; }

}  // namespace

HRESULT PulseCaptureStream::Open(std::shared_ptr<PulseLink> link, const std::string& source,
                                 const CaptureFormat& format, size_t periodBytes,
                                 std::unique_ptr<CaptureStream>& stream) {
    pa_sample_spec sample{};
    if (format.bitsPerSample == 16)
        sample.format = PA_SAMPLE_S16LE;
    else if (format.bitsPerSample == 8)
        sample.format = PA_SAMPLE_U8;
    else
        return DSERR_BADFORMAT;
    sample.rate = format.sampleRate;
    sample.channels = static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&sample)) return DSERR_BADFORMAT;

    // From here on a failed return leaves the cleanup to the destructor. The lock is declared
    // after this object and so is released first; the destructor then takes it again itself.
    std::unique_ptr<PulseCaptureStream> created(new PulseCaptureStream(link, format.BytesPerFrame()));
    PulseLink::Lock lock(*link);
    if (!link->Alive()) return DSERR_NODRIVER;
    created->stream_ = pa_stream_new(link->Context(), "Velmora capture", &sample, nullptr);
    if (!created->stream_) return E_FAIL;
    pa_stream* raw = created->stream_;
    // Set before connecting so that no state change is missed: OnStreamState signals the link, and
    // the wait below tests the state again.
    pa_stream_set_read_callback(raw, &OnRead, created.get());
    pa_stream_set_state_callback(raw, &OnStreamState, created.get());

    // The server sends a fragment per ring period at most, and sizes the
    // source's latency to it rather than to its two-second default. Its own
    // buffer (maxlength, the server's default of several seconds) holds what
    // the ring has no room for yet.
    pa_buffer_attr attr;
    // All ones asks the server for its default; tlength, prebuf and minreq matter to playback
    // only.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(periodBytes);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                (source.empty() ? 0 : PA_STREAM_DONT_MOVE));
    const std::string what = source.empty() ? std::string("the default source") : source;
    if (pa_stream_connect_record(raw, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
        if (TraceListening()) TraceLine("pulse: cannot record " + what + ": " + link->LastError());
        return DSERR_NODRIVER;
    }
    // A refused connection also leaves the CREATING state, so the end of the wait alone does not
    // mean success and READY is tested separately.
    bool settled = link->WaitUntil([&] { return pa_stream_get_state(raw) != PA_STREAM_CREATING; }, Deadline());
    if (!settled || pa_stream_get_state(raw) != PA_STREAM_READY) {
        if (TraceListening()) TraceLine("pulse: cannot record " + what + ": " + link->LastError());
        return DSERR_NODRIVER;
    }
    if (TraceListening()) {
        // The server may grant a fragment size other than the one asked for, and chooses the
        // device when none was named, so both are read back.
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(raw);
        const char* device = pa_stream_get_device_name(raw);
        TraceLine("pulse: recording " + std::string(device ? device : "?") + ", fragments of {0} bytes",
                  {granted ? granted->fragsize : 0u});
    }
    stream = std::move(created);
    return S_OK;
}

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseLink> link, size_t frameBytes)
    : link_(std::move(link)), frameBytes_(frameBytes) {}

PulseCaptureStream::~PulseCaptureStream() {
    Stop();
    PulseLink::Lock lock(*link_);
    // The timer and the callbacks hold a bare pointer to this object. They are removed under the
    // lock, and before the disconnect, so that none of them can run on an object being destroyed.
    if (retry_) pa_threaded_mainloop_get_api(link_->Loop())->time_free(retry_);
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
}

HRESULT PulseCaptureStream::Start(FrameSink& sink) {
    PulseLink::Lock lock(*link_);
    // A stream already started keeps its sink; the one passed here is ignored.
    if (sink_) return S_OK;
    if (lost_ || !link_->Alive()) return DSERR_NODRIVER;
    // The sink and its period must be set before the uncork, since read callbacks can run while
    // Await is still waiting.
    sink_ = &sink;
    pieceBytes_ = sink.PeriodBytes();
    // Start returns once the server records: a host that starts the job
    // when the programme begins gets the programme from then on.
    link_->Await(pa_stream_cork(stream_, 0, nullptr, nullptr), Deadline());
    return S_OK;
}

void PulseCaptureStream::Stop() {
    PulseLink::Lock lock(*link_);
    if (!sink_) return;
    // The server answers the cork after the data it recorded before it: the
    // read callbacks that run while we wait deliver the programme up to the
    // stop. Nothing reaches the sink after that.
    if (!lost_ && link_->Alive()) link_->Await(pa_stream_cork(stream_, 1, nullptr, nullptr), Deadline());
    // The flush discards what is still buffered, so a later Start does not begin with old audio.
    // consumed_ counts into a fragment that is thereby gone and has to go back to zero with it.
    sink_ = nullptr;
    consumed_ = 0;
    if (!lost_ && link_->Alive())
        if (pa_operation* flushed = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flushed);
}

// Runs on the loop thread with the link's lock held. consumed_ carries the position within the
// head fragment from one call to the next. Status 1 means audio still waits for room, and the
// timer offers it again without relying on another read callback.
void PulseCaptureStream::Drain() {
    StreamRecorded recorded(stream_);
    int status = DrainRecorded(recorded, sink_, pieceBytes_, consumed_, frameBytes_);
    if (status < 0) CheckAlive();
    if (status == 1) RetryLater();
}

void PulseCaptureStream::RetryLater() {
    // There is at most one timer, and a new request moves it: armed at 0 ms it is due at 10 ms,
    // but a read callback that finds the sink full at 4 ms puts it off to 14 ms.
    if (retry_)
        pa_context_rttime_restart(link_->Context(), retry_, pa_rtclock_now() + kRoomRetryUs);
    else
        retry_ = pa_context_rttime_new(link_->Context(), pa_rtclock_now() + kRoomRetryUs, &OnRoomRetry, this);
}

void PulseCaptureStream::OnRead(pa_stream*, size_t, void* self) {
    PulseCallbackScope scope;
    static_cast<PulseCaptureStream*>(self)->Drain();
}

void PulseCaptureStream::OnRoomRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    PulseCallbackScope scope;
    auto* owner = static_cast<PulseCaptureStream*>(self);
    // Freed and cleared before Drain, which may call RetryLater: that would otherwise restart an
    // event that no longer exists.
    api->time_free(event);
    owner->retry_ = nullptr;
    if (!owner->lost_) owner->Drain();
}

void PulseCaptureStream::OnStreamState(pa_stream*, void* self) {
    PulseCallbackScope scope;
    auto* owner = static_cast<PulseCaptureStream*>(self);
    owner->CheckAlive();
    // Signalled on every state change, not just a loss, because Open waits for READY.
    owner->link_->Signal();
}

void PulseCaptureStream::CheckAlive() {
    if (lost_) return;
    pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    // Set once and never cleared, so a failure noticed by both Drain and the state callback is
    // reported once. Without a sink the loss is only remembered, and a later Start returns
    // DSERR_NODRIVER.
    lost_ = true;
    if (sink_) sink_->ReportDeviceLost("pulse: " + link_->LastError());
}

}  // namespace VelmoraNative
