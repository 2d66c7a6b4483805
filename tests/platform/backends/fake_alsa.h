// alsa-lib as a script: the reads a capture thread will see (frames, or an
// error such as -EPIPE), what opening and configuring answer, and what
// recovery does. Data reads carry a running byte pattern (byte p = p % 251),
// so a test sees order and gaps. The PCM's poll descriptor is an eventfd
// that is readable while scripted reads remain, so a thread with nothing
// left to read blocks in poll until Stop wakes it.
//
// Thread-safe: the test thread configures and observes, the capture thread reads.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>

#include "velmora/platform/alsa/alsa_api.h"

namespace VelmoraTest {

class FakeAlsa final : public VelmoraNative::AlsaApi {
public:
    using AlsaHint = VelmoraNative::AlsaHint;
    using AlsaStatus = VelmoraNative::AlsaStatus;

    FakeAlsa() : ready_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeAlsa() override { close(ready_); }

    static uint8_t PatternByte(uint64_t position) { return static_cast<uint8_t>(position % 251); }

    // Set up before the stream runs.
    std::vector<AlsaHint> hints;
    int openResult = 0;
    int channelsResult = 0;
    int rateResult = 0;
    int recoverResult = 0;
    uint32_t bytesPerFrame = 4;
    // What Status reports after an xrun or suspend (and from then on), and
    // before one: a card stamps its trigger time at the start and at the xrun.
    AlsaStatus xrunStatus{SND_PCM_STATE_XRUN, 0, {}, {}};
    AlsaStatus startStatus{SND_PCM_STATE_RUNNING, 0, {}, {}};
    // The state a successful recovery leaves (PREPARED after an overrun, RUNNING after a resume).
    snd_pcm_state_t stateAfterRecover = SND_PCM_STATE_PREPARED;
    // Times a resume answers -EAGAIN (the device still asleep) before it
    // answers for real: resumed when stateAfterRecover is RUNNING, else
    // -ENOSYS (the device cannot resume and must be prepared).
    int resumeBusy = 0;

    void Script(std::deque<snd_pcm_sframes_t> reads) {
        std::lock_guard lock(mutex_);
        reads_ = std::move(reads);
        Arm();
    }
    // Frames the device holds while its descriptor says nothing is ready
    // (as at a stop that comes before the period's wake-up).
    void Hold(std::deque<snd_pcm_sframes_t> reads) {
        std::lock_guard lock(mutex_);
        reads_ = std::move(reads);
        holding_ = true;
    }

    // Observations.
    template <class F>
    auto Locked(F f) const -> decltype(f()) {
        std::lock_guard lock(mutex_);
        return f();
    }
    int Opens() const { return Locked([&] { return opens_; }); }
    int Closes() const { return Locked([&] { return closes_; }); }
    int Reads() const { return Locked([&] { return reads_done_; }); }
    int Starts() const { return Locked([&] { return starts_; }); }
    int Resumes() const { return Locked([&] { return resumes_; }); }
    bool ScriptDone() const { return Locked([&] { return reads_.empty(); }); }
    std::vector<int> Recovered() const { return Locked([&] { return recovered_; }); }
    snd_pcm_uframes_t LargestReadAsked() const { return Locked([&] { return largestAsk_; }); }
    std::string OpenedName() const { return Locked([&] { return openedName_; }); }

    std::vector<AlsaHint> PcmHints() override { return hints; }

    int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t, int) override {
        std::lock_guard lock(mutex_);
        openedName_ = name;
        if (openResult < 0) return openResult;
        ++opens_;
        *pcm = reinterpret_cast<snd_pcm_t*>(&token_);
        return 0;
    }
    int Close(snd_pcm_t*) override {
        std::lock_guard lock(mutex_);
        ++closes_;
        return 0;
    }

    int HwParamsAny(snd_pcm_t*, snd_pcm_hw_params_t*) override { return 0; }
    int HwParamsSetAccess(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_access_t) override { return 0; }
    int HwParamsSetFormat(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t) override { return 0; }
    int HwParamsSetChannels(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned) override { return channelsResult; }
    int HwParamsSetRateResample(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned) override { return 0; }
    int HwParamsSetRate(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned, int) override { return rateResult; }
    int HwParamsSetPeriodSizeMax(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*) override { return 0; }
    int HwParamsSetPeriodSizeNear(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*) override { return 0; }
    int HwParamsSetBufferSizeNear(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*) override { return 0; }
    int HwParams(snd_pcm_t*, snd_pcm_hw_params_t*) override { return 0; }
    int SwParamsCurrent(snd_pcm_t*, snd_pcm_sw_params_t*) override { return 0; }
    int SwParamsSetAvailMin(snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t) override { return 0; }
    int SwParams(snd_pcm_t*, snd_pcm_sw_params_t*) override { return 0; }

    int Prepare(snd_pcm_t*) override {
        std::lock_guard lock(mutex_);
        state_ = SND_PCM_STATE_PREPARED;
        return 0;
    }
    int Start(snd_pcm_t*) override {
        std::lock_guard lock(mutex_);
        if (state_ != SND_PCM_STATE_PREPARED) return -EBADFD;
        state_ = SND_PCM_STATE_RUNNING;
        ++starts_;
        return 0;
    }
    int Drop(snd_pcm_t*) override {
        std::lock_guard lock(mutex_);
        state_ = SND_PCM_STATE_SETUP;
        return 0;
    }

    snd_pcm_sframes_t ReadInterleaved(snd_pcm_t*, void* buffer, snd_pcm_uframes_t frames) override {
        std::lock_guard lock(mutex_);
        largestAsk_ = std::max(largestAsk_, frames);
        if (reads_.empty()) return -EAGAIN;
        if (state_ != SND_PCM_STATE_RUNNING) return -EBADFD;  // reading a stream nobody restarted
        snd_pcm_sframes_t result = reads_.front();
        reads_.pop_front();
        ++reads_done_;
        Arm();
        if (result > 0) {
            result = std::min<snd_pcm_sframes_t>(result, static_cast<snd_pcm_sframes_t>(frames));
            auto* out = static_cast<uint8_t*>(buffer);
            for (size_t i = 0; i < static_cast<size_t>(result) * bytesPerFrame; ++i) out[i] = PatternByte(position_++);
        } else if (result == -EPIPE) {
            state_ = SND_PCM_STATE_XRUN;
            troubled_ = true;
        } else if (result == -ESTRPIPE) {
            state_ = SND_PCM_STATE_SUSPENDED;
            troubled_ = true;
        }
        return result;
    }
    int Recover(snd_pcm_t*, int error, int) override {
        std::lock_guard lock(mutex_);
        recovered_.push_back(error);
        if (recoverResult < 0) return recoverResult;
        state_ = error == -EINTR ? state_ : stateAfterRecover;
        return 0;
    }
    int Resume(snd_pcm_t*) override {
        std::lock_guard lock(mutex_);
        ++resumes_;
        if (resumeBusy > 0) {
            --resumeBusy;
            return -EAGAIN;
        }
        if (stateAfterRecover != SND_PCM_STATE_RUNNING) return -ENOSYS;
        recovered_.push_back(-ESTRPIPE);
        state_ = SND_PCM_STATE_RUNNING;
        return 0;
    }
    int Status(snd_pcm_t*, AlsaStatus& status) override {
        std::lock_guard lock(mutex_);
        status = troubled_ ? xrunStatus : startStatus;
        status.state = state_;
        return 0;
    }

    int PollDescriptorsCount(snd_pcm_t*) override { return 1; }
    int PollDescriptors(snd_pcm_t*, pollfd* fds, unsigned count) override {
        if (count < 1) return 0;
        fds[0] = {ready_, POLLIN, 0};
        return 1;
    }
    int PollDescriptorsRevents(snd_pcm_t*, pollfd* fds, unsigned, unsigned short* revents) override {
        *revents = fds[0].revents & POLLIN;
        return 0;
    }

private:
    // Readable exactly while scripted reads remain. Requires mutex_.
    void Arm() {
        uint64_t value;
        [[maybe_unused]] ssize_t drained = read(ready_, &value, sizeof value);
        if (!reads_.empty() && !holding_) {
            value = 1;
            [[maybe_unused]] ssize_t written = write(ready_, &value, sizeof value);
        }
    }

    mutable std::mutex mutex_;
    const int ready_;
    int token_ = 0;
    std::deque<snd_pcm_sframes_t> reads_;
    bool holding_ = false;  // reads_ waits without the descriptor saying so
    snd_pcm_state_t state_ = SND_PCM_STATE_OPEN;
    bool troubled_ = false;  // an xrun or suspend happened: Status reports xrunStatus
    uint64_t position_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    int reads_done_ = 0;
    int starts_ = 0;
    int resumes_ = 0;
    snd_pcm_uframes_t largestAsk_ = 0;
    std::vector<int> recovered_;
    std::string openedName_;
};

}  // namespace VelmoraTest
