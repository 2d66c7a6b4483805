// A recording job whose back-end records what it is given: every piece the
// pump delivers, in order, with hooks the test can make fail or hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "support/worker_gate.h"
#include "velmora/engine/recording_thread_native.h"

namespace VelmoraTest {

class ProbeJob : public VelmoraNative::RecordingThreadNative {
public:
    ~ProbeJob() override { Stop(); }

    // Back-end behaviour.
    bool initializeResult = true;
    uint16_t channels = 2;  // set into the capture format by InitializeLibrary

    bool InitializeLibrary(const std::string& FilenameFormat) override {
        std::lock_guard lock(mutex_);
        ++initializeCalls_;
        lastTemplate_ = FilenameFormat;
        waveFormat_.nChannels = channels;
        waveFormat_.nSamplesPerSec = 44100;
        waveFormat_.wBitsPerSample = 16;
        capturingFileName_ = "probe-" + std::to_string(initializeCalls_);
        return initializeResult;
    }
    bool CloseLibrary() override {
        std::lock_guard lock(mutex_);
        ++closeCalls_;
        return true;
    }
    bool WriteLibrary(const uint8_t* data, int32_t length) override {
        gate_.Pass();  // held: the test keeps the worker inside the hook
        {
            std::lock_guard lock(mutex_);
            if (failWrites_ > 0) {
                --failWrites_;
            } else {
                pieces_.push_back(static_cast<uint32_t>(length));
                bytes_.insert(bytes_.end(), data, data + length);
                gate_.Done(static_cast<uint64_t>(length), true);
                return true;
            }
        }
        gate_.Done(static_cast<uint64_t>(length), false);
        return false;
    }

    // Control.
    void Hold() { gate_.Hold(); }
    void Release() { gate_.Release(); }
    void FailWrites(int times) {
        std::lock_guard lock(mutex_);
        failWrites_ = times;
    }

    // Waits until the hook has been entered `calls` times (held or not).
    bool WaitForWriteCalls(int calls, std::chrono::seconds limit = std::chrono::seconds(10)) {
        return gate_.WaitEntered(calls, limit);
    }
    // Waits until at least `bytes` were consumed.
    bool WaitForBytes(size_t bytes, std::chrono::seconds limit = std::chrono::seconds(10)) {
        return gate_.WaitTaken(bytes, limit);
    }
    bool WaitForFailures(int failures, std::chrono::seconds limit = std::chrono::seconds(10)) {
        return gate_.WaitRefused(failures, limit);
    }

    // Observations.
    std::vector<uint8_t> Bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<uint32_t> Pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }
    int InitializeCalls() const {
        std::lock_guard lock(mutex_);
        return initializeCalls_;
    }
    int CloseCalls() const {
        std::lock_guard lock(mutex_);
        return closeCalls_;
    }
    int WriteCalls() const { return gate_.Entered(); }

    uint32_t NotifySize() const { return notifySize_; }
    uint32_t RingSize() const { return captureBufferSize_; }
    uint32_t ReadCursor() const { return nextCaptureOffset_; }
    bool HoldsCaptureObjects() const { return capture_ || captureBuffer_ || notify_; }
    bool HasWorker() const { return captureThread_ != nullptr; }
    VelmoraNative::HANDLE NotifyEvent() const { return notifyEvent_; }
    const VelmoraNative::tWAVEFORMATEX& Format() const { return waveFormat_; }
    const VelmoraNative::DSBPOSITIONNOTIFY* Positions() const { return positionNotify_; }
    void SetDevice(const VelmoraNative::GUID& id) { set_DeviceIdentity(id); }
    using RecordingThreadNative::NUM_REC_NOTIFICATIONS;

private:
    WorkerGate gate_;
    mutable std::mutex mutex_;  // guards the fields below
    int failWrites_ = 0;
    int initializeCalls_ = 0;
    int closeCalls_ = 0;
    std::string lastTemplate_;
    std::vector<uint32_t> pieces_;
    std::vector<uint8_t> bytes_;
};

}  // namespace VelmoraTest
