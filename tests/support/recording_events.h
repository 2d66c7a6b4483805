// Collects the job events sent while it lives, and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "velmora/platform/recording_events.h"

namespace VelmoraTest {

// Stores a copy of each event the platform layer reports and wakes any thread blocked in WaitFor.
// The handler captures `this`, so the object can't be copied, and the destructor sets the handler
// to null. One mutex guards the list for the handler, the readers and the waiting test.
class RecordingEvents {
public:
    RecordingEvents() {
        VelmoraNative::SetRecordingEventHandler([this](const VelmoraNative::RecordingEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        });
    }
    ~RecordingEvents() { VelmoraNative::SetRecordingEventHandler(nullptr); }
    RecordingEvents(const RecordingEvents&) = delete;
    RecordingEvents& operator=(const RecordingEvents&) = delete;

    // Returns a copy in order of arrival, so the caller needs no lock to read it.
    std::vector<VelmoraNative::RecordingEvent> All() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<VelmoraNative::RecordingEventKind> Kinds() const {
        std::lock_guard lock(mutex_);
        std::vector<VelmoraNative::RecordingEventKind> kinds;
        for (const auto& event : events_) kinds.push_back(event.kind);
        return kinds;
    }
    size_t Count(VelmoraNative::RecordingEventKind kind) const {
        std::lock_guard lock(mutex_);
        size_t count = 0;
        for (const auto& event : events_) count += event.kind == kind;
        return count;
    }
    // False when fewer than `count` events of `kind` came within `limit`.
    bool WaitFor(VelmoraNative::RecordingEventKind kind, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        // The count starts afresh from the whole list at each wake-up, so events that came before
        // the call count too: with two already stored, waiting for three needs one more.
        return changed_.wait_for(lock, limit, [&] {
            size_t seen = 0;
            for (const auto& event : events_) seen += event.kind == kind;
            return seen >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VelmoraNative::RecordingEvent> events_;  // guarded by mutex_
};

}  // namespace VelmoraTest
