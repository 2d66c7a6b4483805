// Live events for the API's event stream: ids that only grow, a bounded
// buffer, and a resync for a client that fell further behind than it holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace VelmoraScheduler {

struct HubEvent {
    uint64_t id = 0;
    std::string name;  // "status", "reservations"
    std::string data;  // JSON
};

struct HubBatch {
    bool closed = false;
    bool resync = false;  // events after the client's last were dropped
    uint64_t last = 0;    // the newest id the client has now been told of
    std::vector<HubEvent> events;
};

class EventHub {
public:
    // The service starts ids from the time in milliseconds, so that they
    // grow across restarts too and an old client is told to resync.
    explicit EventHub(uint64_t firstId = 1, size_t capacity = 256) : capacity_(capacity), next_(firstId) {}

    void Publish(std::string name, std::string data);
    // Events after `after` (the last id the client has seen; Latest() for
    // a new client), waiting up to `timeout` for one.
    HubBatch After(uint64_t after, std::chrono::milliseconds timeout);
    uint64_t Latest() const;
    // Wakes every waiter for good.
    void Close();

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<HubEvent> events_;
    uint64_t next_;
    bool closed_ = false;
};

}  // namespace VelmoraScheduler
