// The capture ring: DirectSound's cursors and notifications over a byte ring,
// fed by any back-end through the FrameSink interface.
//
// Invariants: written_ is the 64-bit count of bytes the back-end has put in
// the ring; the read (and capture) cursor is written_ % size. Only bytes
// before the read cursor are complete. taken_ is the 64-bit end of the
// newest range the consumer locked. Audio the consumer has not taken is
// never overwritten, and a locked range never changes: a write that finds
// no room (the consumer fell more than a ring behind) is dropped, counted
// as lost, and owed as silence of its length, which goes in before any
// later byte as soon as there is room. So the consumer always reads the
// device's bytes in order, with silence where some could not be kept, and
// the timeline stays true.
//
// Threads: the producer side (FrameSink) runs on the back-end's thread, the
// consumer side (Positions, Lock, Unlock) on the engine's; both go through
// mutex_, but the consumer reads locked bytes without holding it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/dsound.h"

namespace VelmoraNative {

// The piece a back-end produces in while no notification says otherwise: a
// sixteenth of the ring, in whole frames, at least one frame.
size_t DefaultPeriodBytes(size_t ringBytes, uint32_t blockAlign);

class CaptureRing final : public FrameSink {
public:
    CaptureRing(uint32_t size, uint32_t blockAlign);

    uint32_t Size() const { return size_; }

    // Producer side.
    void Write(const void* data, size_t bytes) override;
    void WriteSilence(size_t bytes) override;
    void ReportLoss(size_t bytes, std::string_view cause) override;
    void ReportDeviceLost(std::string_view cause) override;
    bool WaitForRoom(size_t bytes) override;
    size_t PeriodBytes() const override;
    size_t RoomBytes() const override;

    // Consumer side.
    void Positions(uint32_t* capture, uint32_t* read) const;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** piece1, uint32_t* length1, void** piece2,
                 uint32_t* length2);
    HRESULT Unlock(void* piece1, uint32_t length1, void* piece2, uint32_t length2);

    // Replaces the armed positions (offsets must lie inside the ring).
    HRESULT SetNotifications(const DSBPOSITIONNOTIFY* positions, uint32_t count);

    // While not running, writes are ignored and WaitForRoom returns false;
    // silence still owed goes in as the consumer frees room. Running again
    // starts owing nothing.
    void SetRunning(bool running);
    // Stopping: writes are still taken (a back-end delivers what it captured
    // up to the stop), but WaitForRoom returns false, so that a producer
    // paced by the consumer lets go. SetRunning ends the state.
    void BeginStop();
    bool Running() const;

    uint64_t BytesWritten() const;
    // Reported by the device, and dropped for want of room.
    uint64_t BytesLost() const;
    // Audio dropped for want of room (a part of BytesLost).
    uint64_t BytesDropped() const;
    // Silence owed for what was dropped, not yet in the ring.
    uint64_t SilenceOwed() const;
    bool DeviceLost() const;

private:
    // Whole frames that fit without reaching audio not yet taken (or the
    // locked range), strictly below a full ring: a full ring reads as an
    // empty one. Requires mutex_.
    uint64_t FreeBytes() const;
    // Puts `bytes` (null: silence) at written_, advances it and collects the
    // events to signal into toSignal_. Requires produceMutex_ and mutex_.
    void Append(const uint8_t* data, size_t bytes);
    // Writes as much owed silence as there is room for; true when none is
    // owed any more. Requires produceMutex_ and mutex_.
    bool PayOwedSilence();
    void Produce(const void* data, size_t bytes);
    void SignalCollected();  // requires produceMutex_, not mutex_

    const uint32_t size_;
    const uint32_t blockAlign_;
    std::vector<uint8_t> bytes_;

    // Taken before mutex_ by each write, so that the events to signal can be
    // collected into one vector, allocated when the notifications are set,
    // and signalled after mutex_ is released.
    std::mutex produceMutex_;
    std::vector<HANDLE> toSignal_;  // guarded by produceMutex_

    mutable std::mutex mutex_;
    std::condition_variable roomChanged_;
    uint64_t written_ = 0;      // guarded by mutex_
    uint64_t taken_ = 0;        // guarded by mutex_
    uint64_t lost_ = 0;         // guarded by mutex_
    uint64_t dropped_ = 0;      // guarded by mutex_
    uint64_t owed_ = 0;         // guarded by mutex_: bytes of silence owed
    bool locked_ = false;       // guarded by mutex_
    uint64_t lockBegin_ = 0;    // guarded by mutex_
    uint64_t lockEnd_ = 0;      // guarded by mutex_
    bool running_ = false;      // guarded by mutex_
    bool stopping_ = false;     // guarded by mutex_
    bool deviceLost_ = false;   // guarded by mutex_
    std::vector<DSBPOSITIONNOTIFY> positions_;  // guarded by mutex_
    size_t periodBytes_;        // guarded by mutex_
};

}  // namespace VelmoraNative
