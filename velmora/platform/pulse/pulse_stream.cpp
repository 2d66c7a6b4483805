#include "velmora/platform/pulse/pulse_stream.h"

#include "velmora/platform/pulse/pulse_drain.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

constexpr std::chrono::seconds kServerLimit{3};

class StreamRecorded final : public RecordedData {
public:
    explicit StreamRecorded(pa_stream* stream) : stream_(stream) {}
    int Peek(const void** data, size_t* bytes) override { return pa_stream_peek(stream_, data, bytes); }
    int Drop() override { return pa_stream_drop(stream_); }

private:
    pa_stream* stream_;
};

}  // namespace

HRESULT PulseCaptureStream::Open(std::unique_ptr<PulseConnection> connection, const std::string& source,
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

    std::unique_ptr<PulseCaptureStream> created(new PulseCaptureStream(std::move(connection)));
    PulseConnection& link = *created->connection_;
    created->stream_.reset(pa_stream_new(link.Context(), "Velmora capture", &sample, nullptr));
    if (!created->stream_) return E_FAIL;
    pa_stream* raw = created->stream_.get();
    pa_stream_set_read_callback(raw, &OnRead, created.get());
    pa_stream_set_overflow_callback(raw, &OnOverflow, created.get());
    pa_stream_set_state_callback(raw, &OnStreamState, created.get());
    pa_context_set_state_callback(link.Context(), &OnContextState, created.get());

    // The server sends a fragment per ring period at most, and sizes the
    // source's latency to it rather than to its two-second default.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(periodBytes);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                (source.empty() ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(raw, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
        if (TraceListening()) TraceLine("pulse: cannot record " + source + ": " + link.LastError());
        return DSERR_NODRIVER;
    }
    bool ready = link.RunUntil([&] { return pa_stream_get_state(raw) != PA_STREAM_CREATING; },
                               PulseConnection::Clock::now() + kServerLimit);
    if (!ready || pa_stream_get_state(raw) != PA_STREAM_READY) {
        if (TraceListening())
            TraceLine("pulse: cannot record " + (source.empty() ? std::string("the default source") : source) + ": " +
                      link.LastError());
        return DSERR_NODRIVER;
    }
    if (TraceListening()) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(raw);
        TraceLine("pulse: recording " + std::string(pa_stream_get_device_name(raw) ? pa_stream_get_device_name(raw) : "?") +
                      ", fragments of {0} bytes",
                  {granted ? granted->fragsize : 0u});
    }
    stream = std::move(created);
    return S_OK;
}

PulseCaptureStream::PulseCaptureStream(std::unique_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

PulseCaptureStream::~PulseCaptureStream() {
    Stop();
    if (connection_->Context()) pa_context_set_state_callback(connection_->Context(), nullptr, nullptr);
}

HRESULT PulseCaptureStream::Start(FrameSink& sink) {
    if (thread_.joinable()) return S_OK;
    if (lost_) return DSERR_NODRIVER;
    sink_ = &sink;
    pieceBytes_ = sink.PeriodBytes();
    stopping_ = false;
    // Start returns once the server records: a host that starts the job
    // when the programme begins gets the programme from then on.
    connection_->Complete(pa_stream_cork(stream_.get(), 0, nullptr, nullptr),
                          PulseConnection::Clock::now() + kServerLimit);
    thread_ = std::thread([this] { Run(); });
    return S_OK;
}

void PulseCaptureStream::Run() {
    while (!stopping_ && !lost_)
        if (!connection_->Iterate(std::chrono::milliseconds(-1))) {
            if (!lost_) sink_->ReportDeviceLost("pulse: the main loop failed");
            lost_ = true;
        }
}

void PulseCaptureStream::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    connection_->Wakeup();
    thread_.join();
    // Back on the owner's thread. The server answers the cork after the data
    // it recorded before it, on the same connection: running the loop until
    // the answer delivers the programme up to the stop. Nothing reaches the
    // sink after that.
    if (!lost_) {
        auto deadline = PulseConnection::Clock::now() + kServerLimit;
        connection_->Complete(pa_stream_cork(stream_.get(), 1, nullptr, nullptr), deadline);
        sink_ = nullptr;
        connection_->Complete(pa_stream_flush(stream_.get(), nullptr, nullptr), deadline);
    }
    sink_ = nullptr;
}

void PulseCaptureStream::OnRead(pa_stream* stream, size_t, void* self) {
    auto* owner = static_cast<PulseCaptureStream*>(self);
    StreamRecorded recorded(stream);
    if (DrainRecorded(recorded, owner->sink_, owner->pieceBytes_) < 0) owner->CheckAlive();
}

// PulseAudio signals overflow only for playback; a server that reports it
// for a record stream does not say how much it dropped.
void PulseCaptureStream::OnOverflow(pa_stream*, void* self) {
    auto* owner = static_cast<PulseCaptureStream*>(self);
    if (owner->sink_) owner->sink_->ReportLoss(0, "pulse: the server's record buffer overflowed (size unknown)");
}

void PulseCaptureStream::OnStreamState(pa_stream*, void* self) { static_cast<PulseCaptureStream*>(self)->CheckAlive(); }

void PulseCaptureStream::OnContextState(pa_context*, void* self) {
    static_cast<PulseCaptureStream*>(self)->CheckAlive();
}

void PulseCaptureStream::CheckAlive() {
    if (lost_) return;
    pa_stream_state_t streamState = pa_stream_get_state(stream_.get());
    pa_context_state_t contextState = pa_context_get_state(connection_->Context());
    bool streamGone = streamState == PA_STREAM_FAILED || streamState == PA_STREAM_TERMINATED;
    bool contextGone = contextState == PA_CONTEXT_FAILED || contextState == PA_CONTEXT_TERMINATED;
    if (!streamGone && !contextGone) return;
    lost_ = true;
    if (sink_) sink_->ReportDeviceLost("pulse: " + connection_->LastError());
}

}  // namespace VelmoraNative
