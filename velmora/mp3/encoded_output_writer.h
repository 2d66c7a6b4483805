// The output file's writer: the encoder's output is queued here and a
// thread of the writer's writes it, so that capture and encoding never wait
// for the disk. A disk that stalls or refuses data costs nothing as long as
// the queue has room (a minute of output and more); beyond it whole units
// (MPEG frames) are dropped and counted, never part of one. What a failed
// write did not take stays queued and is written first when the file takes
// data again, so nothing is encoded or written twice. Close waits for the
// disk for a grace period at most: a disk that does not answer (frozen, a
// hung network share) is left to the writer's thread, which finishes the
// file when the disk answers again and tells the host then.
//
// Threads: Put and Close come from the job's threads one at a time (the
// worker, or the host's thread at Stop); the writer's thread writes, shows
// the encoding box when writing starts to fail, and sends the events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "velmora/engine/new_output_file.h"
#include "velmora/engine/run_account.h"
#include "velmora/mp3/encoded_units.h"
#include "velmora/mp3/file_drain.h"

namespace VelmoraNative {

class EncodedOutputWriter {
public:
    // How long a write that failed waits before it is tried again.
    static constexpr auto kRetryInterval = FileDrain::kRetryInterval;
    // How long Close waits for the disk: it keeps trying a file that
    // refuses data until then, and gives up on what is still queued; a
    // write that has not returned by then is left to finish on its own.
    static constexpr auto kCloseGrace = std::chrono::seconds(2);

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

    // Writes everything queued, ends the thread and closes the file, within
    // kCloseGrace. When not all of it reached the file, the close failed or
    // the disk has not answered by then, the account says the file is not
    // complete and the host is told (FileCloseFailed and the file box). A
    // file left to its thread that way sends FileCompletedLate or
    // FileFailedLate at its end, and touches neither the account nor
    // anything else of the job's after Close returned. True when the file is
    // complete. With `discard` nothing more is written and nothing is
    // reported.
    bool Close(bool discard = false);

private:
    EncodedOutputWriter(std::shared_ptr<FileDrain> drain, uint64_t job, RunAccount& account);

    void Queue(std::vector<uint8_t>&& unit);

    std::shared_ptr<FileDrain> drain_;  // shared with the thread
    const uint64_t job_;
    RunAccount& account_;
    EncodedUnits units_;  // the encoding thread's
    std::thread thread_;
    bool closed_ = false;
};

}  // namespace VelmoraNative
