// Keeps a capture going through device trouble. It stands between the
// back-end's stream and the ring: while the device delivers, frames pass
// straight through. When the stream reports the device lost, or nothing
// arrives for two seconds while capturing (as counted by the watch's own
// wake-ups, so that a process held still is no stall), the owner is told
// once, silence fills the ring for the time without audio (on the monotonic
// clock, from the last frame that came), and the same identity is opened
// again about once a second. The first frame from the device again ends
// the gap: the silence owed up to then goes in first, then the audio, so
// the timeline stays true and nothing comes out of order. An overrun the
// device reports with its size becomes as much silence; so does audio the
// ring had no room for (the ring owes the silence), and the owner hears of
// it once the overrun ends, or each second while it lasts.
//
// Threads: Start and Stop from the capture object's owner, one at a time;
// the FrameSink side from the stream's producer thread; a thread of its own
// in between. Stop returns within a few milliseconds plus the stream's
// close, whatever the device is doing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/capture/capture_health.h"
#include "velmora/platform/capture/capture_ring.h"

namespace VelmoraNative {

class DeviceWatch final : public FrameSink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStallLimit{2000};
    // Before its first frame a stream may take longer: ALSA's PulseAudio
    // plugin, for one, hands over its first period after about two seconds.
    static constexpr std::chrono::milliseconds kFirstFrameLimit{5000};
    static constexpr std::chrono::milliseconds kReopenInterval{1000};
    // While audio keeps being dropped for want of room, the owner hears of
    // it this often.
    static constexpr std::chrono::milliseconds kDropReportInterval{1000};

    DeviceWatch(CaptureRing& ring, std::shared_ptr<CaptureBackend> backend, const GUID& id,
                const CaptureFormat& format, size_t periodBytes, std::unique_ptr<CaptureStream> stream);
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    void SetListener(CaptureHealthListener* listener) { listener_ = listener; }
    // Starts the stream into the watch, and the watch. The ring must be running.
    HRESULT Start();
    // Stops the watch and the stream; a gap still open is filled up to now.
    void Stop();

    // FrameSink, for the stream.
    void Write(const void* data, size_t bytes) override;
    void WriteSilence(size_t bytes) override;
    void ReportLoss(size_t bytes, std::string_view cause) override;
    void ReportDeviceLost(std::string_view cause) override;
    bool WaitForRoom(size_t bytes) override { return ring_.WaitForRoom(bytes); }
    size_t PeriodBytes() const override { return ring_.PeriodBytes(); }
    size_t RoomBytes() const override { return ring_.RoomBytes(); }

private:
    void Watch();
    // Requires mutex_: begins a gap (once per loss) and queues the news.
    void BeginGap(CaptureHealthKind kind, std::string cause);
    // Requires mutex_: writes the silence owed for the gap up to `now`;
    // returns the gap's seconds so far.
    double FillGap(Clock::time_point now, bool all);
    // Requires mutex_: queues an OverrunLoss for audio the ring dropped,
    // when the dropping ended, has lasted kDropReportInterval, or `all`.
    void NoteDroppedAudio(Clock::time_point now, bool all);
    // The watch thread's part of a gap: the old stream goes, a new one is tried.
    void TryReopen();
    void Deliver();  // queued news to the listener, without mutex_

    CaptureRing& ring_;
    const std::shared_ptr<CaptureBackend> backend_;
    const GUID id_;
    const CaptureFormat format_;
    const size_t periodBytes_;
    const uint64_t bytesPerSecond_;
    const bool watchStalls_;
    CaptureHealthListener* listener_ = nullptr;  // set before Start

    // The stream: the owner's before Start and after Stop, the watch
    // thread's in between.
    std::unique_ptr<CaptureStream> stream_;
    bool streamRunning_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;             // guarded by mutex_
    bool accepting_ = false;            // guarded by mutex_: frames from the current stream count
    bool inGap_ = false;                // guarded by mutex_
    bool streamDead_ = false;           // guarded by mutex_: the current stream will deliver nothing more
    bool quietAgain_ = false;           // guarded by mutex_: a new stream started; count its quiet anew
    bool framesSeen_ = false;           // guarded by mutex_: the current stream delivered
    Clock::time_point nextAttempt_{};   // guarded by mutex_
    bool gapIsStall_ = false;           // guarded by mutex_
    Clock::time_point gapStart_{};      // guarded by mutex_
    uint64_t gapSilence_ = 0;           // guarded by mutex_: bytes of silence written for the gap
    Clock::time_point lastFrame_{};     // guarded by mutex_
    uint64_t frameWrites_ = 0;          // guarded by mutex_
    uint64_t droppedReported_ = 0;      // guarded by mutex_: the ring's dropped bytes told
    uint64_t droppedLastLook_ = 0;      // guarded by mutex_
    Clock::time_point dropsReportDue_{};  // guarded by mutex_
    std::vector<CaptureHealthEvent> news_;  // guarded by mutex_

    std::mutex deliveryMutex_;  // one listener call at a time
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace VelmoraNative
