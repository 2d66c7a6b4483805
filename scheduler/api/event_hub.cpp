/*
 * Numbers published events and keeps the newest ones for waiting readers. Each reader brings its
 * own last id, so the hub holds no per-client state; mutex_ guards the buffer, the counter and the
 * closed flag.
 */
#include "api/event_hub.h"

namespace VelmoraScheduler {

void EventHub::Publish(std::string name, std::string data) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({next_++, std::move(name), std::move(data)});
        while (events_.size() > capacity_) events_.pop_front();
    }
    changed_.notify_all();
}

uint64_t EventHub::Latest() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

HubBatch EventHub::After(uint64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    HubBatch batch;
    if (after > next_ - 1) {  // an id this service never gave
        batch.resync = true;
        batch.last = next_ - 1;
        return batch;
    }
    changed_.wait_for(lock, timeout, [&] { return closed_ || next_ - 1 > after; });
    batch.closed = closed_;
    batch.last = after;
    // Closing wins over events still unread.
    if (closed_) return batch;
    const uint64_t oldest = events_.empty() ? next_ : events_.front().id;
    // With ids 45 to 300 kept, a reader at 44 gets all of them, while one at 43 has lost 44 and is
    // moved on to 300.
    if (after + 1 < oldest) {
        batch.resync = true;
        batch.last = next_ - 1;
        return batch;
    }
    for (const HubEvent& e : events_)
        if (e.id > after) batch.events.push_back(e);
    if (!batch.events.empty()) batch.last = batch.events.back().id;
    return batch;
}

void EventHub::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace VelmoraScheduler
