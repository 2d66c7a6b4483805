#include "velmora/platform/alsa/alsa_stream.h"

#include <algorithm>

#include <cerrno>
#include <string>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// Wakes with an error flag but nothing to read, this many times in a row:
// the device is not coming back.
constexpr int kMaxIdleErrorWakes = 100;
// How often a suspended device is asked whether it woke up.
constexpr int kResumeRetryMs = 100;

bool DeviceGone(int error) { return error == -ENODEV || error == -ENOTTY || error == -EBADFD; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

HRESULT AlsaCaptureStream::Create(AlsaPcm pcm, const CaptureFormat& format, const AlsaLayout& layout,
                                  snd_pcm_uframes_t readFrames, std::unique_ptr<CaptureStream>& stream) {
    int count = pcm.Api().PollDescriptorsCount(pcm.get());
    if (count <= 0) return E_FAIL;
    std::unique_ptr<AlsaCaptureStream> created(
        new AlsaCaptureStream(std::move(pcm), format, layout, readFrames, static_cast<unsigned>(count)));
    if (!created->wake_.Valid()) return E_FAIL;
    stream = std::move(created);
    return S_OK;
}

AlsaCaptureStream::AlsaCaptureStream(AlsaPcm pcm, const CaptureFormat& format, const AlsaLayout& layout,
                                     snd_pcm_uframes_t readFrames, unsigned descriptors)
    : pcm_(std::move(pcm)), api_(pcm_.Api()), bytesPerFrame_(format.BytesPerFrame()), rate_(format.sampleRate),
      layout_(layout), readFrames_(readFrames), descriptors_(descriptors),
      buffer_(readFrames * format.BytesPerFrame()), fds_(descriptors + 1) {}

AlsaCaptureStream::~AlsaCaptureStream() { Stop(); }

HRESULT AlsaCaptureStream::Start(FrameSink& sink) {
    if (thread_.joinable()) return S_OK;
    // Prepare undoes the drop of an earlier Stop; on a prepared PCM it is a no-op.
    int error = api_.Prepare(pcm_.get());
    if (error >= 0) error = api_.Start(pcm_.get());
    if (error >= 0 && api_.PollDescriptors(pcm_.get(), fds_.data(), descriptors_) != static_cast<int>(descriptors_))
        error = -EINVAL;
    if (error < 0) {
        if (TraceListening()) TraceLine(std::string("alsa: cannot start capture: ") + snd_strerror(error));
        return DeviceGone(error) ? DSERR_NODRIVER : E_FAIL;
    }
    NoteStarted();
    fds_[descriptors_] = {wake_.Fd(), POLLIN, 0};
    wake_.Clear();
    stopping_ = false;
    thread_ = std::thread([this, &sink] { Run(sink); });
    return S_OK;
}

void AlsaCaptureStream::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake_.Signal();
    thread_.join();
    // The device would otherwise go on capturing into a buffer nobody reads.
    api_.Drop(pcm_.get());
}

void AlsaCaptureStream::Run(FrameSink& sink) {
    int idleErrorWakes = 0;
    while (!stopping_) {
        int ready = poll(fds_.data(), fds_.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Lost(sink, "poll failed", -errno);
        }
        if (stopping_ || fds_[descriptors_].revents) break;
        // The PCM's descriptors may stand for something else (a plugin's
        // pipe); only the library can say what their events mean.
        unsigned short revents = 0;
        int error = api_.PollDescriptorsRevents(pcm_.get(), fds_.data(), descriptors_, &revents);
        if (error < 0) {
            if (!Recover(sink, error)) return;
            continue;
        }
        if (!(revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
            // Some plugins (the PulseAudio one among them) leave their
            // descriptor readable while no period is ready. Rather than spin
            // on it, wait on the wake-up alone until the period is due.
            AlsaStatus status;
            snd_pcm_uframes_t missing = readFrames_;
            if (api_.Status(pcm_.get(), status) >= 0)
                missing = status.avail >= readFrames_ ? 0 : readFrames_ - status.avail;
            if (missing > 0) {
                pollfd wake = fds_[descriptors_];
                int dueMs = static_cast<int>(missing * 1000 / rate_) + 1;
                if (poll(&wake, 1, dueMs) > 0) break;
                continue;
            }
        }

        snd_pcm_sframes_t got = api_.ReadInterleaved(pcm_.get(), buffer_.data(), readFrames_);
        if (got > 0) {
            // A short read (a signal, an xrun on the way) still holds whole frames.
            idleErrorWakes = 0;
            lastRead_ = std::chrono::steady_clock::now();
            sink.Write(buffer_.data(), static_cast<size_t>(got) * bytesPerFrame_);
        } else if (got == -EAGAIN || got == 0) {
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) && ++idleErrorWakes >= kMaxIdleErrorWakes)
                return Lost(sink, "the device signals errors but gives no data", -EIO);
        } else if (!Recover(sink, static_cast<int>(got))) {
            return;
        }
    }
    // Stopped (not lost): the frames already captured still count.
    DeliverWhatIsWaiting(sink);
}

// At a stop, the frames the device already captured are part of the
// programme: read them (the PCM does not block) before it is dropped.
void AlsaCaptureStream::DeliverWhatIsWaiting(FrameSink& sink) {
    for (;;) {
        snd_pcm_sframes_t got = api_.ReadInterleaved(pcm_.get(), buffer_.data(), readFrames_);
        if (got <= 0) return;
        sink.Write(buffer_.data(), static_cast<size_t>(got) * bytesPerFrame_);
    }
}

bool AlsaCaptureStream::Recover(FrameSink& sink, int error) {
    if (DeviceGone(error)) {
        Lost(sink, "the device is gone", error);
        return false;
    }
    if (error != -EPIPE && error != -ESTRPIPE && error != -EINTR) {
        Lost(sink, "capture failed", error);
        return false;
    }
    if (error != -EINTR && error != -ESTRPIPE) ReportXrunLoss(sink, error);
    if (error == -ESTRPIPE) {
        // snd_pcm_recover would sleep a second at a time until the device
        // wakes, holding Stop; we ask again between waits on the wake event.
        int resumed;
        uint64_t asleepMs = 0;
        while ((resumed = api_.Resume(pcm_.get())) == -EAGAIN) {
            pollfd wake = fds_[descriptors_];
            if (stopping_ || poll(&wake, 1, kResumeRetryMs) > 0) return false;
            asleepMs += kResumeRetryMs;
        }
        // Reported once awake: a suspend that outlasts the stall limit is the
        // capture's gap already, and a stop during it reports nothing.
        ReportXrunLoss(sink, error, asleepMs);
        if (resumed == 0) return Restart(sink);
    }
    // snd_pcm_recover prepares after an overrun, and after a suspend the
    // device cannot resume from. Other errors come back unchanged.
    int recovered = api_.Recover(pcm_.get(), error, 1);
    if (recovered < 0) {
        Lost(sink, "recovery failed", recovered);
        return false;
    }
    return Restart(sink);
}

// A prepared capture PCM does not run until started; a resumed one runs.
bool AlsaCaptureStream::Restart(FrameSink& sink) {
    AlsaStatus status;
    if (api_.Status(pcm_.get(), status) >= 0 && status.state == SND_PCM_STATE_PREPARED) {
        int started = api_.Start(pcm_.get());
        if (started < 0) {
            Lost(sink, "restart failed", started);
            return false;
        }
    }
    NoteStarted();
    return true;
}

void AlsaCaptureStream::NoteStarted() {
    lastRead_ = std::chrono::steady_clock::now();
    AlsaStatus status;
    startTrigger_ = api_.Status(pcm_.get(), status) >= 0 ? status.trigger : timespec{};
}

// What an xrun cost: the frames waiting in the buffer (recovery discards
// them) and those the device had no room for since the xrun, from the time
// stamp the library keeps of it. Without a status the size is unknown, and
// the loss is still reported.
void AlsaCaptureStream::ReportXrunLoss(FrameSink& sink, int error, uint64_t asleepMs) {
    const char* kind = error == -EPIPE ? "alsa overrun" : "alsa suspend";
    AlsaStatus status;
    if (api_.Status(pcm_.get(), status) < 0) {
        sink.ReportLoss(0, std::string(kind) + " (size unknown)");
        return;
    }
    uint64_t frames = std::min<uint64_t>(status.avail, layout_.bufferFrames);
    // A card stamps the xrun; a PCM in user space (an alsa-lib I/O plugin)
    // stamps only starts and stops, so its stamp is still our start's, and
    // the time since then would count audio we did read as lost.
    const bool stamped = status.trigger.tv_sec != 0 || status.trigger.tv_nsec != 0;
    const bool timed = stamped && !SameTime(status.trigger, startTrigger_);
    const char* how = "estimated from the xrun time stamp";
    if (timed) {
        int64_t seconds = static_cast<int64_t>(status.now.tv_sec) - status.trigger.tv_sec;
        int64_t nanoseconds = static_cast<int64_t>(status.now.tv_nsec) - status.trigger.tv_nsec;
        if (nanoseconds < 0) --seconds, nanoseconds += 1'000'000'000;
        if (seconds >= 0)
            frames += static_cast<uint64_t>(seconds) * rate_ + static_cast<uint64_t>(nanoseconds) * rate_ / 1'000'000'000;
    } else if (stamped && error == -EPIPE) {
        // All the device captured since our last read is gone.
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                 lastRead_);
        frames = std::max<uint64_t>(frames, static_cast<uint64_t>(std::max<int64_t>(since.count(), 0)) * rate_ /
                                                1'000'000);
        how = "estimated from the time since the last read";
    } else {
        // Without the library's time stamp, the time we waited for a resume.
        frames += asleepMs * rate_ / 1000;
        how = "buffered frames only";
    }
    sink.ReportLoss(static_cast<size_t>(frames * bytesPerFrame_), std::string(kind) + " (" + how + ")");
}

void AlsaCaptureStream::Lost(FrameSink& sink, std::string_view cause, int error) {
    std::string text(cause);
    text += ": ";
    text += snd_strerror(error);
    sink.ReportDeviceLost(text);
}

}  // namespace VelmoraNative
