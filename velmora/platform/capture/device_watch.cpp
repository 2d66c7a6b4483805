#include "velmora/platform/capture/device_watch.h"

#include <algorithm>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// How often the watch looks: the granularity of stall detection and of
// silence in a gap.
constexpr std::chrono::milliseconds kTick{50};
// A wake-up later than this by far means the process was held still (a
// pause, a swap storm): that time is no stall of the device.
constexpr std::chrono::milliseconds kLongestCountedSleep{4 * kTick};

}  // namespace

DeviceWatch::DeviceWatch(CaptureRing& ring, std::shared_ptr<CaptureBackend> backend, const GUID& id,
                         const CaptureFormat& format, size_t periodBytes, std::unique_ptr<CaptureStream> stream)
    : ring_(ring), backend_(std::move(backend)), id_(id), format_(format), periodBytes_(periodBytes),
      bytesPerSecond_(static_cast<uint64_t>(format.sampleRate) * format.BytesPerFrame()),
      watchStalls_(backend_->WatchForStalls()), stream_(std::move(stream)) {}

DeviceWatch::~DeviceWatch() { Stop(); }

HRESULT DeviceWatch::Start() {
    if (thread_.joinable()) return S_OK;
    if (!stream_) return DSERR_NODRIVER;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        accepting_ = true;
        inGap_ = false;
        streamDead_ = false;
        framesSeen_ = false;
        lastFrame_ = Clock::now();
        droppedReported_ = droppedLastLook_ = ring_.BytesDropped();
        news_.clear();
    }
    HRESULT started = stream_->Start(*this);
    if (FAILED(started)) {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        return started;
    }
    streamRunning_ = true;
    cancel_ = false;
    thread_ = std::thread([this] { Watch(); });
    return S_OK;
}

void DeviceWatch::Stop() {
    cancel_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The stream delivers what it captured up to now while it stops.
    if (stream_ && streamRunning_) stream_->Stop();
    streamRunning_ = false;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        NoteDroppedAudio(Clock::now(), true);
        if (inGap_) {
            double seconds = FillGap(Clock::now(), true);
            inGap_ = false;
            news_.push_back({CaptureHealthKind::SilenceAtStop, gapIsStall_, seconds, 0, {}});
        }
    }
    Deliver();
}

void DeviceWatch::Write(const void* data, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!accepting_ || bytes == 0) return;
    Clock::time_point now = Clock::now();
    if (inGap_) {
        // The device is back: the silence owed up to now goes first.
        double seconds = FillGap(now, true);
        inGap_ = false;
        streamDead_ = false;  // a stream given up for quiet speaks again
        news_.push_back({CaptureHealthKind::DeviceRecovered, gapIsStall_, seconds, 0, {}});
        wake_.notify_all();
    }
    lastFrame_ = now;
    ++frameWrites_;
    framesSeen_ = true;
    if (data)
        ring_.Write(data, bytes);
    else
        ring_.WriteSilence(bytes);
}

// A hole the server reports is time the device accounts for: it counts as
// delivery.
void DeviceWatch::WriteSilence(size_t bytes) { Write(nullptr, bytes); }

void DeviceWatch::ReportLoss(size_t bytes, std::string_view cause) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    ring_.ReportLoss(bytes, cause);
    // Within a gap the gap's silence already stands for this time.
    if (inGap_) return;
    bytes -= bytes % std::max<uint32_t>(format_.BytesPerFrame(), 1);
    if (bytes > 0) ring_.WriteSilence(bytes);
    news_.push_back({CaptureHealthKind::OverrunLoss, false, static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_), bytes,
                     std::string(cause)});
    wake_.notify_all();
}

void DeviceWatch::ReportDeviceLost(std::string_view cause) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    ring_.ReportDeviceLost(cause);
    streamDead_ = true;
    if (!inGap_) BeginGap(CaptureHealthKind::DeviceLost, std::string(cause));
    wake_.notify_all();
}

void DeviceWatch::BeginGap(CaptureHealthKind kind, std::string cause) {
    inGap_ = true;
    gapIsStall_ = kind == CaptureHealthKind::DeviceStalled;
    // The audio stopped with the last frame that came.
    gapStart_ = lastFrame_;
    gapSilence_ = 0;
    nextAttempt_ = Clock::now() + kReopenInterval;
    news_.push_back({kind, gapIsStall_, 0, 0, std::move(cause)});
}

double DeviceWatch::FillGap(Clock::time_point now, bool all) {
    const uint32_t frame = std::max<uint32_t>(format_.BytesPerFrame(), 1);
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - gapStart_).count();
    uint64_t due = elapsed > 0 ? static_cast<uint64_t>(elapsed) * bytesPerSecond_ / 1'000'000 : 0;
    due -= due % frame;
    if (due > gapSilence_) {
        uint64_t owed = due - gapSilence_;
        // Within a gap, no more than the ring has room for: silence too is
        // never written over audio not yet taken. The rest stays owed.
        if (!all) {
            uint64_t room = ring_.RoomBytes();
            owed = std::min(owed, room - room % frame);
        }
        for (uint64_t done = 0; done < owed;) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(owed - done, std::max<size_t>(periodBytes_, frame)));
            ring_.WriteSilence(piece);
            done += piece;
        }
        gapSilence_ += owed;
    }
    return static_cast<double>(gapSilence_) / static_cast<double>(bytesPerSecond_);
}

void DeviceWatch::NoteDroppedAudio(Clock::time_point now, bool all) {
    const uint64_t dropped = ring_.BytesDropped();
    if (dropped == droppedReported_) return;
    const bool stillDropping = dropped != droppedLastLook_;
    if (droppedLastLook_ == droppedReported_) dropsReportDue_ = now + kDropReportInterval;  // it began
    droppedLastLook_ = dropped;
    if (!all && stillDropping && now < dropsReportDue_) return;
    const uint64_t bytes = dropped - droppedReported_;
    droppedReported_ = dropped;
    dropsReportDue_ = now + kDropReportInterval;
    news_.push_back({CaptureHealthKind::OverrunLoss, false,
                     static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_), bytes,
                     "the recording fell further behind the device than the capture buffer holds"});
}

void DeviceWatch::Watch() {
    Clock::time_point lastTick = Clock::now();
    Clock::duration quiet{};
    uint64_t seenWrites = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // News that came before the wait began is not missed.
        wake_.wait_for(lock, kTick, [&] { return stopping_ || !news_.empty(); });
        if (stopping_) break;
        const Clock::time_point now = Clock::now();
        const Clock::duration slept = now - lastTick;
        lastTick = now;
        if (frameWrites_ != seenWrites || quietAgain_) {
            seenWrites = frameWrites_;
            quietAgain_ = false;
            quiet = {};
        } else if (watchStalls_ && ring_.RoomBytes() >= periodBytes_) {
            // Quiet with a full ring is the consumer's doing, not the device's.
            quiet += std::min<Clock::duration>(slept, kLongestCountedSleep);
        }
        if (quiet >= (framesSeen_ ? kStallLimit : kFirstFrameLimit) && !streamDead_ && accepting_) {
            if (!inGap_) {
                if (TraceListening()) TraceLine("capture device stalled: no audio from it");
                BeginGap(CaptureHealthKind::DeviceStalled, "no audio from the device");
            }
            // A stream that says nothing (a reopened one too) is given up.
            streamDead_ = true;
        }
        if (inGap_) FillGap(now, false);
        NoteDroppedAudio(now, false);
        bool reopen = inGap_ && streamDead_ && now >= nextAttempt_;
        if (reopen) nextAttempt_ = now + kReopenInterval;
        lock.unlock();
        Deliver();
        if (reopen) TryReopen();
        lock.lock();
    }
}

void DeviceWatch::TryReopen() {
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;  // what the old stream still delivers belongs to no one
    }
    if (stream_ && streamRunning_) stream_->Stop();
    streamRunning_ = false;
    stream_.reset();  // the device is closed before it is opened again
    std::unique_ptr<CaptureStream> fresh;
    HRESULT opened = backend_->Reopen(id_, format_, periodBytes_, fresh, cancel_);
    if (FAILED(opened) || !fresh) {
        if (TraceListening()) TraceLine("capture device: not back yet");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        accepting_ = true;
        streamDead_ = false;
        quietAgain_ = true;
        framesSeen_ = false;
    }
    HRESULT started = fresh->Start(*this);
    stream_ = std::move(fresh);
    if (FAILED(started)) {
        std::lock_guard lock(mutex_);
        streamDead_ = true;
        return;
    }
    streamRunning_ = true;
    if (TraceListening()) TraceLine("capture device: opened again");
}

void DeviceWatch::Deliver() {
    std::lock_guard delivery(deliveryMutex_);
    std::vector<CaptureHealthEvent> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(news_);
    }
    if (!listener_) return;
    for (const auto& event : batch) listener_->OnCaptureHealth(event);
}

}  // namespace VelmoraNative
