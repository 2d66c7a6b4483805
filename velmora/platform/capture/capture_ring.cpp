#include "velmora/platform/capture/capture_ring.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "velmora/platform/events.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {

size_t DefaultPeriodBytes(size_t ringBytes, uint32_t blockAlign) {
    if (blockAlign == 0) blockAlign = 1;
    size_t period = ringBytes / 16;
    period -= period % blockAlign;
    return period ? period : blockAlign;
}

CaptureRing::CaptureRing(uint32_t size, uint32_t blockAlign)
    : size_(size), blockAlign_(blockAlign ? blockAlign : 1), bytes_(size, 0),
      periodBytes_(DefaultPeriodBytes(size, blockAlign_)) {}

uint64_t CaptureRing::FreeBytes() const {
    // Strictly below a ring ahead of the consumer's next byte (taken_): a
    // full ring would read to it as an empty one.
    uint64_t held = written_ - taken_;
    uint64_t free = held + 1 >= size_ ? 0 : size_ - 1 - held;
    // A range being read stays as it is: up to its first byte a ring later.
    if (locked_) free = std::min<uint64_t>(free, lockBegin_ + size_ > written_ ? lockBegin_ + size_ - written_ : 0);
    return free - free % blockAlign_;
}

void CaptureRing::Append(const uint8_t* data, size_t bytes) {
    for (size_t done = 0; done < bytes;) {
        uint32_t offset = static_cast<uint32_t>((written_ + done) % size_);
        size_t run = std::min<size_t>(bytes - done, size_ - offset);
        if (data)
            std::memcpy(bytes_.data() + offset, data + done, run);
        else
            std::memset(bytes_.data() + offset, 0, run);
        done += run;
    }
    uint64_t from = written_;
    uint64_t to = written_ + bytes;
    written_ = to;
    // An armed offset p is passed when byte p becomes complete: some k with
    // from <= p + k*size < to.
    for (const auto& position : positions_) {
        bool passed;
        if (to - from >= size_) {
            passed = true;
        } else {
            uint64_t first = from % size_;
            uint64_t distance = (position.dwOffset + size_ - first) % size_;
            passed = distance < to - from;
        }
        if (passed && position.hEventNotify) toSignal_.push_back(position.hEventNotify);
    }
}

bool CaptureRing::PayOwedSilence() {
    if (owed_ == 0) return true;
    uint64_t paid = std::min(owed_, FreeBytes());
    if (paid > 0) {
        Append(nullptr, static_cast<size_t>(paid));
        owed_ -= paid;
    }
    return owed_ == 0;
}

void CaptureRing::SignalCollected() {
    for (HANDLE event : toSignal_) SetEvent(event);
    toSignal_.clear();
}

// Null data writes silence.
void CaptureRing::Produce(const void* data, size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard produce(produceMutex_);
    toSignal_.clear();
    uint64_t newlyDropped = 0;
    uint64_t totalLost = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        // Nothing goes in ahead of the silence owed for earlier bytes.
        uint64_t fit = PayOwedSilence() ? std::min<uint64_t>(bytes, FreeBytes()) : 0;
        if (fit > 0) Append(static_cast<const uint8_t*>(data), static_cast<size_t>(fit));
        uint64_t rest = bytes - fit;
        owed_ += rest;
        if (data && rest > 0) {
            newlyDropped = rest;
            dropped_ += rest;
            lost_ += rest;
        }
        totalLost = lost_;
    }
    SignalCollected();
    if (newlyDropped && TraceListening())
        TraceLine("capture overrun: {0} bytes lost ({1} in all)", {newlyDropped, totalLost});
}

void CaptureRing::Write(const void* data, size_t bytes) {
    if (data) Produce(data, bytes);
}

void CaptureRing::WriteSilence(size_t bytes) { Produce(nullptr, bytes); }

void CaptureRing::ReportLoss(size_t bytes, std::string_view cause) {
    uint64_t total;
    {
        std::lock_guard lock(mutex_);
        lost_ += bytes;
        total = lost_;
    }
    if (TraceListening()) {
        const uint64_t values[] = {bytes, total};
        std::string line = FormatPattern("capture overrun: {0} bytes lost ({1} in all): ", values);
        line += cause;
        TraceLine(line);
    }
}

void CaptureRing::ReportDeviceLost(std::string_view cause) {
    {
        std::lock_guard lock(mutex_);
        deviceLost_ = true;
    }
    if (TraceListening()) TraceLine(std::string("capture device lost: ") + std::string(cause));
}

size_t CaptureRing::RoomBytes() const {
    std::lock_guard lock(mutex_);
    if (!running_) return 0;
    uint64_t free = FreeBytes();
    return free > owed_ ? static_cast<size_t>(free - owed_) : 0;
}

bool CaptureRing::WaitForRoom(size_t bytes) {
    // More than the ring can ever hold waits for an empty ring instead.
    const uint64_t most = (size_ - 1) - (size_ - 1) % blockAlign_;
    const uint64_t wanted = std::min<uint64_t>(bytes, most);
    std::unique_lock lock(mutex_);
    // The silence owed goes in first: room beyond it.
    roomChanged_.wait(lock, [&] { return !running_ || stopping_ || owed_ + wanted <= FreeBytes(); });
    return running_ && !stopping_;
}

size_t CaptureRing::PeriodBytes() const {
    std::lock_guard lock(mutex_);
    return periodBytes_;
}

void CaptureRing::Positions(uint32_t* capture, uint32_t* read) const {
    std::lock_guard lock(mutex_);
    uint32_t cursor = static_cast<uint32_t>(written_ % size_);
    if (capture) *capture = cursor;
    if (read) *read = cursor;
}

HRESULT CaptureRing::Lock(uint32_t offset, uint32_t bytes, void** piece1, uint32_t* length1, void** piece2,
                          uint32_t* length2) {
    if (!piece1 || !length1 || offset >= size_ || bytes > size_) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    // The range ends at the newest counter congruent to offset + bytes that
    // does not lie beyond what was written.
    int64_t latestStart = static_cast<int64_t>(written_) - static_cast<int64_t>(bytes);
    int64_t behind = ((latestStart - static_cast<int64_t>(offset)) % size_ + size_) % size_;
    int64_t start = latestStart - behind;
    if (start < 0) start = 0;
    locked_ = true;
    lockBegin_ = static_cast<uint64_t>(start);
    lockEnd_ = lockBegin_ + bytes;
    // A range that reaches past what was written takes only what was.
    taken_ = std::max(taken_, std::min(lockEnd_, written_));

    uint32_t first = std::min(bytes, size_ - offset);
    *piece1 = bytes_.data() + offset;
    *length1 = first;
    if (piece2) *piece2 = first < bytes ? bytes_.data() : nullptr;
    if (length2) *length2 = bytes - first;
    return S_OK;
}

HRESULT CaptureRing::Unlock(void*, uint32_t, void*, uint32_t) {
    {
        std::lock_guard produce(produceMutex_);
        toSignal_.clear();
        {
            std::lock_guard lock(mutex_);
            locked_ = false;
            // The room just freed goes to the silence owed first, also once
            // stopped: the last reads of a run then still find it.
            PayOwedSilence();
        }
        SignalCollected();
    }
    roomChanged_.notify_all();
    return S_OK;
}

HRESULT CaptureRing::SetNotifications(const DSBPOSITIONNOTIFY* positions, uint32_t count) {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    for (uint32_t i = 0; i < count; ++i)
        if (positions[i].dwOffset >= size_) return DSERR_INVALIDPARAM;
    std::lock_guard produce(produceMutex_);
    toSignal_.reserve(count);
    std::lock_guard lock(mutex_);
    positions_.assign(positions, positions + count);
    if (count == 0) {
        periodBytes_ = DefaultPeriodBytes(size_, blockAlign_);
        return S_OK;
    }
    // The smallest spacing between armed offsets bounds a producer's pieces.
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < count; ++i) offsets.push_back(positions[i].dwOffset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    size_t period = offsets.size() == 1 ? size_ : size_ - offsets.back() + offsets.front();
    for (size_t i = 1; i < offsets.size(); ++i) period = std::min<size_t>(period, offsets[i] - offsets[i - 1]);
    period -= period % blockAlign_;
    periodBytes_ = period ? period : blockAlign_;
    return S_OK;
}

void CaptureRing::SetRunning(bool running) {
    {
        std::lock_guard lock(mutex_);
        running_ = running;
        stopping_ = false;
        if (running) owed_ = 0;  // a new run owes nothing for the last one
    }
    roomChanged_.notify_all();
}

void CaptureRing::BeginStop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomChanged_.notify_all();
}

bool CaptureRing::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

uint64_t CaptureRing::BytesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

uint64_t CaptureRing::BytesLost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

uint64_t CaptureRing::BytesDropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

uint64_t CaptureRing::SilenceOwed() const {
    std::lock_guard lock(mutex_);
    return owed_;
}

bool CaptureRing::DeviceLost() const {
    std::lock_guard lock(mutex_);
    return deviceLost_;
}

}  // namespace VelmoraNative
