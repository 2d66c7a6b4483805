// The runner owns the recording jobs. One thread plans: it sleeps until the
// next window opens or closes (at most a minute, and at once on a change or
// a clock step), starts what is due — late, and saying so, when it woke
// late — and stops what has ended. At start it reconciles the store first.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runner/job_worker.h"
#include "runner/wall_clock_wait.h"
#include "store/store.h"

namespace VelmoraScheduler {

struct RunnerHooks {
    std::function<void(const Recording&)> recordingChanged;  // from any thread
    std::function<void(const Occurrence&, std::chrono::system_clock::time_point)> startCalled;
    std::chrono::milliseconds retryInterval{10000};
};

class Runner {
public:
    Runner(Store& store, RunnerHooks hooks);
    ~Runner();  // Shutdown()
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Reconciles the store, installs the engine's event handler and starts
    // planning.
    void Start();
    // Stops every running recording through Stop (complete files, marked
    // interrupted) and the planning thread.
    void Shutdown();
    // Reservations changed: plan again now.
    void Replan();

    std::vector<ActiveRecording> Active() const;
    // False when that recording is not running.
    bool StopRecording(int64_t recording);

    // Wake-ups of the planning thread so far (for the benchmark).
    uint64_t Wakeups() const { return wakeups_.load(); }

private:
    void Reconcile();
    void Loop();
    void StartDue(const std::vector<Reservation>& reservations, Instant now);
    WorkerHooks HooksForWorkers();
    void ReapFinished();
    void OnEngineEvent(uint64_t job, const RecordingEventEntry& entry, bool box);
    // The file Stop left to the disk is complete after all.
    void CompleteLate(Recording recording, const std::string& why);
    void KeepNewest(int64_t reservation);

    Store& store_;
    RunnerHooks hooks_;
    WallClockWait wait_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> wakeups_{0};
    std::thread loop_;
    bool started_ = false;

    mutable std::mutex mutex_;  // guards the maps below
    std::map<int64_t, std::unique_ptr<JobWorker>> workers_;  // by recording id
    std::vector<int64_t> finished_;
    std::map<uint64_t, int64_t> jobs_;  // engine job id -> recording id
    // Files Stop left to a disk that had not taken their end, by engine job
    // id: until the engine reports their end (file-completed-late or
    // file-failed-late), which may come before the worker's report.
    struct LateFile {
        int64_t recording = 0;
        std::optional<Recording> ifCompleted;  // from the worker
        std::string why;
        bool completed = false;  // the engine's report came first
    };
    std::map<uint64_t, LateFile> lateFiles_;
};

}  // namespace VelmoraScheduler
