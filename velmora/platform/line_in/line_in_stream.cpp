/*
 * Runs a producer thread that reads a piece from the source, converts it with ConvertFrames and
 * writes it to the sink. Start launches the thread and Stop wakes it from whichever wait it is in,
 * then joins it, after which Start may run again from where the source stands. Once the source has
 * run dry, ended_ stays set and later starts produce nothing.
 */
#include "velmora/platform/line_in/line_in_stream.h"

#include <algorithm>

#include "velmora/platform/line_in/frame_convert.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {

// source_ is declared before samples_, so it is already set when its channel count sizes that
// buffer. A period is at least one frame, even when periodBytes is smaller than a frame.
LineInStream::LineInStream(std::unique_ptr<SoundSource> source, const CaptureFormat& format, size_t periodBytes,
                           bool realTime, std::shared_ptr<LineInProgress> progress)
    : source_(std::move(source)), format_(format),
      periodFrames_(std::max<size_t>(periodBytes / std::max<uint32_t>(format.BytesPerFrame(), 1), 1)),
      realTime_(realTime), progress_(std::move(progress)), samples_(periodFrames_ * source_->Channels()),
      bytes_(periodFrames_ * format.BytesPerFrame()) {}

LineInStream::~LineInStream() { Stop(); }

HRESULT LineInStream::Start(FrameSink& sink) {
    if (thread_.joinable()) return S_OK;
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = false;
    }
    stopFlag_ = false;
    // A file already played to its end stays finished; a tone never is.
    if (!ended_ && progress_) progress_->Started();
    // The thread keeps a reference to the sink, which must therefore outlive the join in Stop.
    thread_ = std::thread([this, &sink] { Run(sink); });
    return S_OK;
}

void LineInStream::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    // stopping_ serves the timed wait under its mutex; this atomic twin lets Run's loop check for
    // a stop without locking.
    stopFlag_ = true;
    stopChanged_.notify_all();
    // A stream's writer may keep quiet for as long as it likes.
    source_->Interrupt();
    thread_.join();
}

bool LineInStream::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(stopMutex_);
    // wait_until returns the predicate's value, so true here means the deadline passed without a
    // stop.
    return !stopChanged_.wait_until(lock, deadline, [this] { return stopping_; });
}

void LineInStream::Run(FrameSink& sink) {
    // The sink's period may be smaller than the one we opened with.
    const size_t pieceFrames =
        std::clamp<size_t>(sink.PeriodBytes() / std::max<uint32_t>(format_.BytesPerFrame(), 1), 1, periodFrames_);
    const auto start = std::chrono::steady_clock::now();
    uint64_t framesOut = 0;
    while (!ended_ && !stopFlag_) {
        size_t frames = source_->Read(samples_.data(), pieceFrames);
        if (frames > 0) {
            size_t bytes = ConvertFrames(samples_.data(), source_->Channels(), frames, format_.channels,
                                         format_.bitsPerSample, bytes_.data());
            if (realTime_) {
                // A device hands over a period once it has been captured.
                uint64_t end = framesOut + frames;
                // Whole seconds and the remainder are converted apart, which keeps the
                // multiplication by a billion from overflowing in long captures. At 44100 Hz,
                // 66150 frames are due after 1 s plus 22050 * 1000000000 / 44100 = 500000000 ns,
                // or 1.5 s.
                auto due = start + std::chrono::seconds(end / format_.sampleRate) +
                           std::chrono::nanoseconds(end % format_.sampleRate * 1'000'000'000 / format_.sampleRate);
                if (!WaitUntil(due)) return;
            } else if (!sink.WaitForRoom(bytes) || stopFlag_) {
                return;
            }
            sink.Write(bytes_.data(), bytes);
            framesOut += frames;
        }
        // A short read marks the end. A file of exactly two pieces ends on the third read, which
        // returns 0 and writes nothing.
        if (frames < pieceFrames) {
            ended_ = true;
            if (TraceListening()) TraceLine("line-in: end of the file after {0} frames", {framesOut});
            if (progress_) progress_->ReachedEnd();
        }
    }
}

}  // namespace VelmoraNative
