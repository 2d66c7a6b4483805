// A frame sink that keeps everything a back-end gives it, for tests that
// drive a stream directly (without the ring). Never blocks for room.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraTest {

// Joins data and silence into one byte stream and logs the kind and size of each write beside it,
// so a test can check both the content and how it was cut up. The back-end's calls and the test's
// queries may come from different threads: one mutex guards the records, and each write or report
// wakes the waiting test. Queries return copies, which stay valid while the stream goes on.
class RecordingSink final : public VelmoraNative::FrameSink {
public:
    struct Loss {
        size_t bytes;
        std::string cause;
    };
    enum class Kind { Data, Silence };
    struct Piece {
        Kind kind;
        size_t bytes;
    };

    explicit RecordingSink(size_t periodBytes) : periodBytes_(periodBytes) {}

    void Write(const void* data, size_t bytes) override {
        std::lock_guard lock(mutex_);
        auto* begin = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), begin, begin + bytes);
        pieces_.push_back({Kind::Data, bytes});
        UseRoom(bytes);
        changed_.notify_all();
    }
    void WriteSilence(size_t bytes) override {
        std::lock_guard lock(mutex_);
        // Silence is stored as zero bytes so that later data keeps its place: a 64-byte hole after
        // 100 bytes fills positions 100 to 163.
        bytes_.insert(bytes_.end(), bytes, 0);
        pieces_.push_back({Kind::Silence, bytes});
        UseRoom(bytes);
        changed_.notify_all();
    }
    void ReportLoss(size_t bytes, std::string_view cause) override {
        std::lock_guard lock(mutex_);
        // The cause arrives as a view that may not outlive the call, so the text is copied. The
        // lost bytes are only logged and add nothing to the stream.
        losses_.push_back({bytes, std::string(cause)});
        changed_.notify_all();
    }
    void ReportDeviceLost(std::string_view cause) override {
        std::lock_guard lock(mutex_);
        lost_.emplace_back(cause);
        changed_.notify_all();
    }
    bool WaitForRoom(size_t) override { return true; }
    // Room the sink reports; what is written uses it up.
    void SetRoom(size_t bytes) {
        std::lock_guard lock(mutex_);
        room_ = bytes;
    }
    size_t RoomBytes() const override {
        std::lock_guard lock(mutex_);
        return room_;
    }
    size_t PeriodBytes() const override { return periodBytes_; }

    bool WaitForBytes(size_t bytes, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so bytes that came earlier count at once. False
        // means the limit passed first.
        return changed_.wait_for(lock, limit, [&] { return bytes_.size() >= bytes; });
    }
    bool WaitForDeviceLost(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !lost_.empty(); });
    }

    std::vector<uint8_t> Bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<Piece> Pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }
    std::vector<Loss> Losses() const {
        std::lock_guard lock(mutex_);
        return losses_;
    }
    std::vector<std::string> DeviceLost() const {
        std::lock_guard lock(mutex_);
        return lost_;
    }

private:
    void UseRoom(size_t bytes) {  // requires mutex_
        // SIZE_MAX stands for unlimited room and is never used up. Otherwise the subtraction stops
        // at zero: 120 bytes written into a room of 100 leave 0, where a plain subtraction would
        // wrap to a huge value.
        if (room_ != SIZE_MAX) room_ -= std::min(room_, bytes);
    }

    const size_t periodBytes_;
    size_t room_ = SIZE_MAX;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
    std::vector<Piece> pieces_;
    std::vector<Loss> losses_;
    std::vector<std::string> lost_;
};

}  // namespace VelmoraTest
