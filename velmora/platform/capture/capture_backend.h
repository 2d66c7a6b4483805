// The seam between the capture interface (ring, cursors, notifications, all in
// capture_ring.h) and the things that produce frames: sound servers, sound
// cards, files, and the scripted device that tests drive. A back-end only
// produces frames; it never deals with cursors or notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/status.h"
#include "velmora/platform/types.h"

namespace VelmoraNative {

// One device as a back-end lists it. `id` is stable across restarts.
struct CaptureDeviceEntry {
    GUID id{};
    std::string description;  // readable name, in the ANSI code page
    std::string systemName{};  // the system's own name ("<source>", "<PCM>"), as the system spells it
};

struct CaptureFormat {
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint32_t BytesPerFrame() const { return channels * (bitsPerSample / 8u); }
};

// Where a running stream puts its frames. Thread: the stream's own producer
// thread, one at a time.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Appends captured frames (whole frames, interleaved, little-endian).
    virtual void Write(const void* data, size_t bytes) = 0;
    // Appends silence, e.g. for a hole the server reported.
    virtual void WriteSilence(size_t bytes) = 0;
    // The device dropped frames before we saw them.
    virtual void ReportLoss(size_t bytes, std::string_view cause) = 0;
    // The device is gone: no further frames will come.
    virtual void ReportDeviceLost(std::string_view cause) = 0;
    // For producers paced by the consumer (running free, a file taken as fast
    // as the engine encodes): blocks until `bytes` more can be written without
    // overwriting audio not yet taken. False when the stream is being stopped.
    virtual bool WaitForRoom(size_t bytes) = 0;
    // The largest piece a producer should write at once (the notification
    // spacing, or the ring's sixteenth before positions are armed).
    virtual size_t PeriodBytes() const = 0;
    // How much can be written now without overwriting audio not yet taken.
    // A producer whose source keeps what it is not given yet (a sound
    // server's buffer) takes no more than this, so that nothing is lost.
    virtual size_t RoomBytes() const { return SIZE_MAX; }
};

// An open device. Created stopped.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Begins producing into `sink` on a thread of the stream's own.
    virtual HRESULT Start(FrameSink& sink) = 0;
    // Stops producing; returns once the sink is no longer called.
    virtual void Stop() = 0;
};

// The operations of the capture interface, for fault injection.
enum class CaptureOperation {
    Enumerate,
    CreateCapture,
    CreateBuffer,
    QueryNotify,
    SetNotificationPositions,
    Start,
    GetCurrentPosition,
    Lock,
    Unlock,
    Stop,
    Count
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // The module name reported by the enumeration ("alsa", "pulse", …).
    virtual std::string Name() const = 0;
    // Description of the default device, the first entry of a listing.
    virtual std::string DefaultDescription() = 0;
    // The devices present now, not counting the default entry.
    virtual std::vector<CaptureDeviceEntry> Devices() = 0;
    // True when a device with this identity is present (the null identity is
    // the default device).
    virtual bool HasDevice(const GUID& id);
    // Opens the device for capture in `format`, producing pieces of at most
    // `periodBytes`. Busy: DSERR_ALLOCATED; impossible format: DSERR_BADFORMAT;
    // gone: DSERR_NODRIVER.
    virtual HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                         std::unique_ptr<CaptureStream>& stream) = 0;
    // Opens the same device again after it was lost. Like Open, but gives up
    // early once `cancel` is set (the job is stopping).
    virtual HRESULT Reopen(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                           std::unique_ptr<CaptureStream>& stream, const std::atomic<bool>& cancel) {
        (void)cancel;
        return Open(id, format, periodBytes, stream);
    }
    // Whether a running stream that delivers nothing for a while has stalled
    // (a device produces frames all the time; a test's device need not).
    virtual bool WatchForStalls() const { return true; }
    // Test seam: a status to report from an operation instead of doing it.
    virtual HRESULT InjectedFault(CaptureOperation) { return S_OK; }
};

}  // namespace VelmoraNative
