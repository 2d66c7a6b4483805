// A recording job whose back-end only counts what it is given, so that what a
// benchmark measures is the engine's own cost.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "velmora/engine/recording_thread_native.h"

namespace VelmoraBench {

class CountingJob : public VelmoraNative::RecordingThreadNative {
public:
    ~CountingJob() override { Stop(); }

    bool InitializeLibrary(const std::string&) override {
        waveFormat_.nChannels = 2;
        waveFormat_.nSamplesPerSec = 44100;
        waveFormat_.wBitsPerSample = 16;
        return true;
    }
    bool CloseLibrary() override { return true; }
    bool WriteLibrary(const uint8_t* data, int32_t length) override {
        if (!workerClockKnown_.load(std::memory_order_relaxed)) {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                workerClock_ = clock;
                workerClockKnown_.store(true, std::memory_order_release);
            }
        }
        checksum_ += data[0];
        bytes_.fetch_add(static_cast<uint64_t>(length), std::memory_order_relaxed);
        return true;
    }

    uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
    uint32_t NotifySize() const { return notifySize_; }
    // CPU seconds the worker thread has used so far (0 before its first piece).
    double WorkerCpuSeconds() const {
        if (!workerClockKnown_.load(std::memory_order_acquire)) return 0;
        timespec ts{};
        clock_gettime(workerClock_, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

private:
    std::atomic<uint64_t> bytes_{0};
    uint64_t checksum_ = 0;  // keeps the read of the piece from being optimised away
    std::atomic<bool> workerClockKnown_{false};
    clockid_t workerClock_{};
};

}  // namespace VelmoraBench
