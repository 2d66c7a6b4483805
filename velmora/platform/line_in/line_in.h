// The line-in: a sound file or a generated tone fed to the capture interface
// as if a device captured it (chosen with SetCaptureInput, never in place of
// a real device). A host that records a file to its end, such as the
// command-line recorder, learns here when the input ran out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

// Follows the line-in capture of one input (CaptureInput::progress) from its
// start to the end of its file. Give each job's input an object of its own:
// then one job's file that ends, or another job's start, never changes what
// this one reports.
//
// Threads: any thread.
class VELMORA_API LineInProgress {
public:
    // True once the file has been delivered to its last frame; false again
    // when a capture of it starts. A tone never ends.
    bool Finished() const;
    // Waits up to `limit` for Finished(); returns it.
    bool WaitForFinished(std::chrono::milliseconds limit) const;

    // The line-in stream's side: a capture from the file's start, its end.
    void Started();
    void ReachedEnd();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool finished_ = false;  // guarded by mutex_
};

}  // namespace VelmoraNative
