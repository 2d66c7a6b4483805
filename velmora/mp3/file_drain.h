// The output file's writing thread and all it touches: the file, the queue
// of whole units (MPEG frames) waiting for it and the state of the writes.
// The EncodedOutputWriter and its thread share it. A close that is not done
// within its grace because a call into the file system has not returned (a
// frozen or hung disk) hands it over: from then on only the thread holds it,
// touches neither the job nor its account, finishes the file alone and sends
// one event when the file is complete or has failed.
//
// Threads: Push from the encoding thread, Close from the thread that closes
// (one at a time, never together); Run on the writer's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "velmora/engine/new_output_file.h"
#include "velmora/engine/run_account.h"

namespace VelmoraNative {

class FileDrain {
public:
    using Clock = std::chrono::steady_clock;

    // How long a write that failed waits before it is tried again.
    static constexpr auto kRetryInterval = std::chrono::milliseconds(250);
    // At most this many units go to the file in one write.
    static constexpr size_t kUnitsPerWrite = 64;
    // The thread writes when this much is queued (a quarter of a second at
    // 128 kbit/s, as stdio's buffer did), or after the period, whichever
    // comes first: a host watching the file sees it grow.
    static constexpr size_t kBatchBytes = 4 * 1024;
    static constexpr auto kBatchPeriod = std::chrono::milliseconds(250);

    // `account` gets the write failures until a close hands the file over.
    FileDrain(FilePointer file, size_t queueBytes, uint64_t job, RunAccount& account);
    FileDrain(const FileDrain&) = delete;
    FileDrain& operator=(const FileDrain&) = delete;

    enum class Pushed { Queued, Dropped, StartedDropping };
    // Queues one unit, or drops it when the queue is full (and not empty).
    Pushed Push(std::vector<uint8_t>&& unit);

    // The thread's body: writes until the close, then closes the file. The
    // thread keeps `drain` alive.
    static void Run(const std::shared_ptr<FileDrain>& drain);

    struct Ending {
        bool handedOver = false;    // the thread finishes the file alone
        size_t abandonedUnits = 0;  // left queued: the file refused them to the end
        int writeError = 0;         // the last write's errno
        int closeError = 0;         // fclose's
    };
    // Ends the writing: what is queued is written (with `discard`, dropped)
    // and the file closed. Waits for that for `grace` (longer than the retry
    // interval), and after it only as long as the thread is not inside a
    // call into the file system. A file that refuses data is tried again
    // until a retry interval before the end of the grace and then given up,
    // so that cutting and closing it fit in the grace.
    Ending Close(bool discard, Clock::duration grace);

private:
    // Writes until closed; with the lock held.
    void Write(std::unique_lock<std::mutex>& lock);
    // Runs `call` (a call into the file system) with the lock released,
    // marked as such for Close.
    template <class Call>
    auto CallFileSystem(std::unique_lock<std::mutex>& lock, Call call);
    // Drops what the file refused until the close; it ends with a whole unit.
    void GiveUp(std::unique_lock<std::mutex>& lock);
    // Tells the host that writing started to fail or works again.
    void Report(std::unique_lock<std::mutex>& lock, bool startedFailing, bool recovered);
    // Closes the file; reports the end of a file handed over.
    void Finish(std::unique_lock<std::mutex>& lock);

    FilePointer file_;  // the thread's
    const size_t queueLimit_;
    const uint64_t job_;

    std::mutex mutex_;
    std::condition_variable wake_;   // the thread waits on it
    std::condition_variable ended_;  // Close waits on it
    RunAccount* account_;            // guarded by mutex_; null once handed over
    std::deque<std::vector<uint8_t>> queue_;  // guarded by mutex_; the front is being written
    size_t queuedBytes_ = 0;                  // guarded by mutex_
    size_t frontWritten_ = 0;                 // guarded by mutex_
    size_t fileBytes_ = 0;                    // guarded by mutex_: what the file holds
    bool closing_ = false;                    // guarded by mutex_
    bool discarding_ = false;                 // guarded by mutex_
    bool dropping_ = false;                   // guarded by mutex_: units are being dropped
    bool failing_ = false;                    // guarded by mutex_: the last write failed
    bool inFileSystem_ = false;               // guarded by mutex_: the thread is inside a call
    bool finished_ = false;                   // guarded by mutex_: the file is closed
    bool handedOver_ = false;                 // guarded by mutex_
    bool graceRenewed_ = false;               // guarded by mutex_, once handed over
    size_t abandonedUnits_ = 0;               // guarded by mutex_
    int lastError_ = 0;                       // guarded by mutex_
    int closeError_ = 0;                      // guarded by mutex_
    Clock::duration grace_{};                 // guarded by mutex_, once closing_
    Clock::time_point nextTry_{};             // guarded by mutex_, while failing_
    Clock::time_point giveUpAt_{};            // guarded by mutex_, once closing_
};

}  // namespace VelmoraNative
