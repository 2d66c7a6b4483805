// The account of a job's current or last run, filled from the job's
// threads (the worker, the writer, the host's thread at Start and Stop)
// and read by the host's thread at any time.
#pragma once

#include <mutex>

#include "velmora/engine/recording_account.h"

namespace VelmoraNative {

class RunAccount {
public:
    // A new run starts from nothing.
    void Reset() {
        std::lock_guard lock(mutex_);
        account_ = RecordingAccount{};
    }

    // Changes the account under its lock; `change` must be quick and must not
    // call back into the account.
    template <class Change>
    void Update(Change&& change) {
        std::lock_guard lock(mutex_);
        change(account_);
    }

    RecordingAccount Snapshot() const {
        std::lock_guard lock(mutex_);
        return account_;
    }

private:
    mutable std::mutex mutex_;
    RecordingAccount account_;  // guarded by mutex_
};

}  // namespace VelmoraNative
