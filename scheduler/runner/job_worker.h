// One recording's job, on a thread of its own: the job handle is created,
// used and released on that thread only (the handle's threading rule). It
// sets every attribute of the reservation on the handle, starts (retrying
// every 10 s on the monotonic clock while the window lasts), waits for its
// stop and writes each change of status to the store as it happens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "model/recording.h"
#include "model/reservation.h"
#include "planner/planner.h"
#include "store/store.h"

namespace VelmoraScheduler {

// The warning for a save location with less free space than the recording
// needs at its bit rate; nothing when there is room.
std::optional<std::string> LowSpaceWarning(double freeBytes, int32_t bitRate, std::chrono::seconds length,
                                           const std::string& location);

enum class StopReason { None, WindowEnded, User, Shutdown };

struct WorkerHooks {
    // The engine's job id is known: events with it belong to this recording.
    std::function<void(uint64_t job, int64_t recording)> jobCreated;
    std::function<void(uint64_t job)> jobReleased;
    // Stop left the file to a disk that had not taken its end: `ifCompleted`
    // (with `why`) is the recording's status should the engine report the
    // file complete after all (file-completed-late). Called before
    // jobReleased; may be empty.
    std::function<void(uint64_t job, const Recording& ifCompleted, const std::string& why)> fileLeftOpen;
    // A status change was written (started, stopped, failed).
    std::function<void(const Recording&)> changed;
    // The thread is about to end; called on it.
    std::function<void(int64_t recording)> finished;
    // Just before the first Start, with the instant it was due (for the
    // start-lateness benchmark); may be empty.
    std::function<void(const Occurrence&, std::chrono::system_clock::time_point called)> startCalled;
    std::chrono::milliseconds retryInterval{10000};
};

struct ActiveRecording {
    int64_t recording = 0;
    int64_t reservation = 0;
    std::string name;
    std::string device;
    std::optional<Instant> started;
    std::string file;
    Occurrence occurrence;
};

class JobWorker {
public:
    JobWorker(Store& store, WorkerHooks hooks, Reservation reservation, Occurrence occurrence, Recording recording);
    ~JobWorker();  // joins; call RequestStop first
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // The first reason given wins.
    void RequestStop(StopReason reason);
    bool StopRequested() const;
    ActiveRecording Snapshot() const;
    const Occurrence& Window() const { return occurrence_; }

private:
    void Run();
    bool WaitForStopOr(std::chrono::steady_clock::time_point until);  // true: stop requested
    void CheckFreeSpace();

    Store& store_;
    WorkerHooks hooks_;
    const Reservation reservation_;
    const Occurrence occurrence_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    StopReason stop_ = StopReason::None;
    Recording recording_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace VelmoraScheduler
