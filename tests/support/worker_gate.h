// A gate in front of a test job's write hook. The worker passes it at each
// delivery (and waits there while the test holds it: the ring then keeps that
// piece locked), then reports whether the piece was taken or refused; the test
// waits for deliveries, bytes taken and refusals.
//
// Threads: Pass and Done on the thread that delivers (the worker, or the
// thread in Stop for the last drain); the rest on the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VelmoraTest {

class WorkerGate {
public:
    using Limit = std::chrono::milliseconds;
    static constexpr Limit kDefaultLimit = std::chrono::seconds(60);  // a hang guard, never a pace

    void Pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
    }
    void Done(uint64_t bytes, bool taken) {
        {
            std::lock_guard lock(mutex_);
            if (taken)
                taken_ += bytes;
            else
                ++refused_;
        }
        changed_.notify_all();
    }

    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    // False when the condition has not come true within `limit`.
    bool WaitEntered(int deliveries, Limit limit = kDefaultLimit) {
        return WaitUntil(limit, [&] { return entered_ >= deliveries; });
    }
    bool WaitTaken(uint64_t bytes, Limit limit = kDefaultLimit) {
        return WaitUntil(limit, [&] { return taken_ >= bytes; });
    }
    bool WaitRefused(int refusals, Limit limit = kDefaultLimit) {
        return WaitUntil(limit, [&] { return refused_ >= refusals; });
    }
    // Until `bytes` were taken, or any delivery was refused.
    bool WaitTakenOrRefused(uint64_t bytes, Limit limit = kDefaultLimit) {
        return WaitUntil(limit, [&] { return taken_ >= bytes || refused_ > 0; });
    }

    int Entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    uint64_t Taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    int Refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }

private:
    template <class Predicate>
    bool WaitUntil(Limit limit, Predicate done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;    // guarded by mutex_
    int entered_ = 0;      // guarded by mutex_
    uint64_t taken_ = 0;   // guarded by mutex_
    int refused_ = 0;      // guarded by mutex_
};

}  // namespace VelmoraTest
