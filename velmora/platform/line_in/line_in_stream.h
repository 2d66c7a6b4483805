// The line-in's stream: a thread of its own reads the source a ring period
// at a time, converts it to the capture format and writes it to the sink —
// paced like a device (each period when its time has come, on absolute
// deadlines from the start, so no drift builds up), or as fast as the
// consumer makes room. At the end of a file it stops producing and tells
// the input's progress (line_in.h).
//
// Threads: Start, Stop and the destructor from the capture object's thread,
// one at a time; the source and the buffers belong to the producer thread
// between them. Stop relies on the sink's contract: WaitForRoom lets go once
// the sink stops running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/line_in/line_in.h"
#include "velmora/platform/line_in/sound_source.h"

namespace VelmoraNative {

class LineInStream final : public CaptureStream {
public:
    // `progress` may be null.
    LineInStream(std::unique_ptr<SoundSource> source, const CaptureFormat& format, size_t periodBytes, bool realTime,
                 std::shared_ptr<LineInProgress> progress);
    ~LineInStream() override;

    HRESULT Start(FrameSink& sink) override;
    void Stop() override;

private:
    void Run(FrameSink& sink);
    // Waits until `deadline`; false when Stop came first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<SoundSource> source_;
    const CaptureFormat format_;
    const size_t periodFrames_;
    const bool realTime_;
    const std::shared_ptr<LineInProgress> progress_;
    std::vector<int16_t> samples_;  // one period in the source's channels
    std::vector<uint8_t> bytes_;    // one period in the capture format
    bool ended_ = false;            // producer thread, or the owner while none runs

    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopping_ = false;  // guarded by stopMutex_
    std::atomic<bool> stopFlag_{false};
    std::thread thread_;
};

}  // namespace VelmoraNative
