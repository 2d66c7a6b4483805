// The output file's own writer: the encoder's output is queued here and a
// thread of the writer's writes it, so that capture and encoding never wait
// for the disk. A disk that stalls or refuses data costs nothing as long as
// the queue has room (a minute of output and more); beyond it whole units
// (MPEG frames) are dropped and counted, never part of one. What a failed
// write did not take stays queued and is written first when the file takes
// data again, so nothing is encoded or written twice.
//
// Threads: Put and Close come from the job's threads one at a time (the
// worker, or the host's thread at Stop); the writer's thread writes, shows
// the encoding box when writing starts to fail, and sends the events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/engine/run_account.h"
#include "velmora/mp3/encoded_units.h"
#include "velmora/engine/new_output_file.h"

namespace VelmoraNative {

class EncodedOutputWriter {
public:
    // How long a write that failed waits before it is tried again.
    static constexpr auto kRetryInterval = std::chrono::milliseconds(250);
    // How long Close keeps trying a file that refuses data before it gives
    // up on what is still queued.
    static constexpr auto kCloseGrace = std::chrono::seconds(2);
    // At most this many units go to the file in one write.
    static constexpr size_t kUnitsPerWrite = 64;
    // The writer writes when this much is queued (a quarter of a second at
    // 128 kbit/s, as stdio's buffer did), or after the period, whichever
    // comes first: a host watching the file sees it grow.
    static constexpr size_t kBatchBytes = 4 * 1024;
    static constexpr auto kBatchPeriod = std::chrono::milliseconds(250);

    // Starts the writer's thread on `file`; null when no thread could start
    // (the file is then closed).
    static std::unique_ptr<EncodedOutputWriter> Start(FilePointer file, size_t queueBytes, uint64_t job,
                                                      RunAccount& account);
    // Closes without reporting, if Close was not called.
    ~EncodedOutputWriter();
    EncodedOutputWriter(const EncodedOutputWriter&) = delete;
    EncodedOutputWriter& operator=(const EncodedOutputWriter&) = delete;

    // Queues one piece of encoder output; never waits for the disk.
    void Put(const uint8_t* data, size_t bytes);

    // Writes everything queued, ends the thread and closes the file. When
    // not all of it reached the file or the close failed, the account says
    // the file is not complete and the host is told (FileCloseFailed and
    // the file box). True when the file is complete. With `discard` nothing
    // more is written and nothing is reported.
    bool Close(bool discard = false);

private:
    EncodedOutputWriter(FilePointer file, size_t queueBytes, uint64_t job, RunAccount& account);

    void Queue(std::vector<uint8_t>&& unit);
    void Run();
    // What the writer's thread does after one write; called without the lock.
    void Report(bool startedFailing, bool recovered, int error);

    FilePointer file_;
    const size_t queueLimit_;
    const uint64_t job_;
    RunAccount& account_;
    EncodedUnits units_;  // the encoding thread's

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::vector<uint8_t>> queue_;  // guarded by mutex_; the front is being written
    size_t queuedBytes_ = 0;                  // guarded by mutex_
    size_t frontWritten_ = 0;                 // guarded by mutex_
    size_t fileBytes_ = 0;                    // guarded by mutex_: what the file holds
    bool closing_ = false;                    // guarded by mutex_
    bool discarding_ = false;                 // guarded by mutex_
    bool dropping_ = false;                   // guarded by mutex_: units are being dropped
    bool failing_ = false;                    // guarded by mutex_: the last write failed
    size_t abandonedUnits_ = 0;               // guarded by mutex_: left queued at the close
    int lastError_ = 0;                       // guarded by mutex_
    std::chrono::steady_clock::time_point giveUpAt_{};  // guarded by mutex_, once closing_
    std::thread thread_;
    bool closed_ = false;
};

}  // namespace VelmoraNative
