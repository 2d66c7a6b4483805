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

uint64_t CaptureRing::CopyIn(uint64_t at, const uint8_t* data, size_t bytes) {
    uint64_t end = at + bytes;
    // The locked range, as the counters it would be overwritten at.
    uint64_t guardBegin = locked_ ? lockBegin_ + size_ : end;
    uint64_t guardEnd = locked_ ? lockEnd_ + size_ : end;
    uint64_t skipped = 0;
    uint64_t pos = at;
    while (pos < end) {
        uint64_t stop = end;
        if (pos >= guardBegin && pos < guardEnd) {
            stop = std::min(end, guardEnd);
            skipped += stop - pos;
            pos = stop;
            continue;
        }
        if (pos < guardBegin) stop = std::min(end, guardBegin);
        uint32_t offset = static_cast<uint32_t>(pos % size_);
        size_t run = static_cast<size_t>(std::min<uint64_t>(stop - pos, size_ - offset));
        if (data)
            std::memcpy(bytes_.data() + offset, data + (pos - at), run);
        else
            std::memset(bytes_.data() + offset, 0, run);
        pos += run;
    }
    return skipped;
}

uint64_t CaptureRing::Advance(size_t bytes) {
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
    // Audio overwritten before the consumer locked it.
    uint64_t newlyLost = 0;
    if (to > size_) {
        uint64_t overwrittenUpTo = to - size_;
        uint64_t counted = std::max(taken_, lossMark_);
        if (overwrittenUpTo > counted) {
            newlyLost = overwrittenUpTo - counted;
            lossMark_ = overwrittenUpTo;
        }
    }
    return newlyLost;
}

// Null data writes silence.
void CaptureRing::Produce(const void* data, size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard produce(produceMutex_);
    toSignal_.clear();
    uint64_t newlyLost = 0;
    uint64_t totalLost = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        // Two different sets of bytes: new ones dropped because they would
        // land in the range the consumer holds, and old ones (never locked:
        // a locked range counts as taken) overwritten before it took them.
        uint64_t dropped = CopyIn(written_, static_cast<const uint8_t*>(data), bytes);
        uint64_t overwritten = Advance(bytes);
        newlyLost = dropped + overwritten;
        lost_ += newlyLost;
        totalLost = lost_;
    }
    for (HANDLE event : toSignal_) SetEvent(event);
    if (newlyLost && TraceListening())
        TraceLine("capture overrun: {0} bytes lost ({1} in all)", {newlyLost, totalLost});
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
    uint64_t oldestNeeded = locked_ ? lockBegin_ : taken_;
    uint64_t held = written_ - oldestNeeded;
    // Strictly below a full ring, as WaitForRoom.
    return held + 1 >= size_ ? 0 : static_cast<size_t>(size_ - 1 - held);
}

bool CaptureRing::WaitForRoom(size_t bytes) {
    // More than the ring can ever hold waits for an empty ring instead.
    bytes = std::min<size_t>(bytes, size_ - 1);
    std::unique_lock lock(mutex_);
    roomChanged_.wait(lock, [&] {
        if (!running_ || stopping_) return true;
        uint64_t oldestNeeded = locked_ ? lockBegin_ : taken_;
        // Stay strictly below a full ring: a full ring reads as an empty one.
        return written_ - oldestNeeded + bytes < size_;
    });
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
    taken_ = std::max(taken_, lockEnd_);

    uint32_t first = std::min(bytes, size_ - offset);
    *piece1 = bytes_.data() + offset;
    *length1 = first;
    if (piece2) *piece2 = first < bytes ? bytes_.data() : nullptr;
    if (length2) *length2 = bytes - first;
    return S_OK;
}

HRESULT CaptureRing::Unlock(void*, uint32_t, void*, uint32_t) {
    {
        std::lock_guard lock(mutex_);
        locked_ = false;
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

bool CaptureRing::DeviceLost() const {
    std::lock_guard lock(mutex_);
    return deviceLost_;
}

}  // namespace VelmoraNative
