// What a HANDLE points to: an event or a thread. Internal to the platform layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "velmora/platform/types.h"

namespace VelmoraNative {

struct KernelObject {
    virtual ~KernelObject() = default;
    // Blocks until the object is signalled or the time runs out; true when
    // signalled. An auto-reset event is consumed by a successful wait.
    virtual bool Wait(uint32_t milliseconds) = 0;
};

// A signalled/not-signalled flag with a waiter; shared by events and threads.
class Signal {
public:
    explicit Signal(bool initial = false) : signalled_(initial) {}

    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    bool Wait(uint32_t milliseconds, bool consume) {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return signalled_; };
        if (milliseconds == INFINITE) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
            return false;
        }
        if (consume) signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;  // guarded by mutex_
};

}  // namespace VelmoraNative
