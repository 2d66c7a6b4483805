// The capture ring: DirectSound's cursors and notifications over a byte ring,
// fed by any back-end through the FrameSink interface.
//
// Invariants: written_ is the 64-bit count of bytes the back-end has put in
// the ring; the read (and capture) cursor is written_ % size. Only bytes
// before the read cursor are complete. taken_ is the 64-bit end of the
// newest range the consumer locked; bytes the producer writes more than a
// ring ahead of it overwrite audio the consumer never took, and are counted
// as lost. A locked range is never overwritten: bytes that would land in it
// are dropped (and counted) instead, so a consumer reading in place never
// sees a torn piece.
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

    // While not running, writes are ignored and WaitForRoom returns false.
    void SetRunning(bool running);
    // Stopping: writes are still taken (a back-end delivers what it captured
    // up to the stop), but WaitForRoom returns false, so that a producer
    // paced by the consumer lets go. SetRunning ends the state.
    void BeginStop();
    bool Running() const;

    uint64_t BytesWritten() const;
    uint64_t BytesLost() const;
    bool DeviceLost() const;

private:
    // Copies into the ring at counter `at`, skipping what lies in the locked
    // range a ring later; returns the bytes skipped. Requires mutex_.
    uint64_t CopyIn(uint64_t at, const uint8_t* data, size_t bytes);
    // Advances written_ and collects the events to signal into toSignal_.
    // Requires produceMutex_ and mutex_.
    uint64_t Advance(size_t bytes);
    void Produce(const void* data, size_t bytes);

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
    uint64_t lossMark_ = 0;     // guarded by mutex_: overwrites counted up to here
    uint64_t lost_ = 0;         // guarded by mutex_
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
