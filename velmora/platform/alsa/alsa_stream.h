// Capture from one open ALSA PCM. A thread of the stream's own polls the
// PCM's descriptors and a wake event, reads one ring period at a time
// straight into a buffer allocated at open, and hands it to the sink.
// Overruns and suspends are recovered and reported as loss; a device that
// disappears is reported lost and the thread ends.
//
// Threads: Start and Stop (and the destructor) from the capture object's
// thread, one at a time; between them only the capture thread uses the PCM.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora/platform/alsa/alsa_pcm.h"
#include "velmora/platform/alsa/alsa_setup.h"
#include "velmora/platform/alsa/wake_event.h"
#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

class AlsaCaptureStream final : public CaptureStream {
public:
    // Takes a configured PCM; `readFrames` is the most frames one read asks
    // for (the ring's period). E_FAIL when the PCM has no usable descriptors.
    static HRESULT Create(AlsaPcm pcm, const CaptureFormat& format, const AlsaLayout& layout,
                          snd_pcm_uframes_t readFrames, std::unique_ptr<CaptureStream>& stream);
    ~AlsaCaptureStream() override;

    HRESULT Start(FrameSink& sink) override;
    void Stop() override;

private:
    AlsaCaptureStream(AlsaPcm pcm, const CaptureFormat& format, const AlsaLayout& layout,
                      snd_pcm_uframes_t readFrames, unsigned descriptors);

    void Run(FrameSink& sink);
    // Handles a negative status of the PCM; false when capture cannot go on.
    bool Recover(FrameSink& sink, int error);
    bool Restart(FrameSink& sink);
    // Notes when capture (re)started: the PCM's trigger time stamp then, and
    // the time, as the last read's.
    void NoteStarted();
    void DeliverWhatIsWaiting(FrameSink& sink);
    void ReportXrunLoss(FrameSink& sink, int error, uint64_t asleepMs = 0);
    void Lost(FrameSink& sink, std::string_view cause, int error);

    AlsaPcm pcm_;
    AlsaApi& api_;
    const uint32_t bytesPerFrame_;
    const uint32_t rate_;
    const AlsaLayout layout_;
    const snd_pcm_uframes_t readFrames_;
    const unsigned descriptors_;      // the PCM's, before the wake event's
    std::vector<uint8_t> buffer_;     // one read; capture thread only
    std::vector<pollfd> fds_;         // capture thread only
    // When frames last came, and the PCM's trigger stamp at the last start:
    // the capture thread's (Start's before the thread runs).
    std::chrono::steady_clock::time_point lastRead_{};
    timespec startTrigger_{};
    WakeEvent wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace VelmoraNative
