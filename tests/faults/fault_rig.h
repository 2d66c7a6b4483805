// What one row of the fault table runs in: a real MP3 job on the scripted
// capture device, the encoder library of the row, the boxes and trace lines
// the job sends, a save location, and what the process held open before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mp3_job_fixture.h"
#include "support/freezable_volume.h"
#include "support/recording_events.h"
#include "support/worker_gate.h"
#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace VelmoraTest {

inline constexpr auto kWaitLimit = std::chrono::seconds(60);  // hang guard for waits

// The MP3 job with a gate in front of its write hook: a test can hold the
// worker inside its delivery (the ring then keeps that piece locked) and
// count what the job took and refused.
class FaultJob : public VelmoraNative::MP3RecordingThreadNative {
public:
    FaultJob(const std::string& saveLocation, const std::string& reservation);
    // The worker calls an override of this class: the run must end first.
    ~FaultJob() override { Stop(); }

    bool WriteLibrary(const uint8_t* CaptureData, int32_t length) override;

    void HoldWorker() { gate_.Hold(); }
    void ReleaseWorker() { gate_.Release(); }
    // False when the condition has not come true within the wait limit.
    bool WaitEntered(int deliveries) { return gate_.WaitEntered(deliveries, kWaitLimit); }
    // Until `bytes` were taken, or any delivery was refused.
    bool WaitTakenOrRefused(uint64_t bytes) { return gate_.WaitTakenOrRefused(bytes, kWaitLimit); }
    bool WaitTaken(uint64_t bytes) { return gate_.WaitTaken(bytes, kWaitLimit); }
    uint64_t Taken() { return gate_.Taken(); }
    int Refused() { return gate_.Refused(); }

    void SetSaveLocation(const std::string& path) { saveLocation_ = path; }
    void SetWriteQueueBytes(size_t bytes) { writeQueueBytes_ = bytes; }
    std::string FileName() const { return capturingFileName_; }
    uint32_t BlockBytes() const { return notifySize_; }
    uint32_t RingBytes() const { return captureBufferSize_; }
    uint32_t FrameBytes() const { return waveFormat_.nBlockAlign; }
    uint32_t BytesPerSecond() const { return waveFormat_.nAvgBytesPerSec; }
    bool HoldsEncoderLibrary() const { return encoderLibrary_ != nullptr; }
    bool HoldsCaptureObjects() const { return capture_ || captureBuffer_ || notify_; }
    bool HasWorker() const { return captureThread_ != nullptr; }

private:
    WorkerGate gate_;
};

// What the process holds that a job could leak.
struct Holdings {
    int captureObjects = 0;
    int kernelObjects = 0;
    int workerThreads = 0;
    std::vector<std::string> descriptors;  // what each open descriptor refers to
};
Holdings CurrentHoldings();

// A tmpfs of `bytes` mounted on a new directory, unmounted and removed when
// the object goes. Needs root; Failure() says why it could not be mounted.
class SmallVolume {
public:
    SmallVolume(std::filesystem::path at, size_t bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }
    const std::filesystem::path& Path() const { return path_; }
    size_t CapacityBytes() const;

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string failure_;
};

// Takes the free space of the file system at `directory` with a file of its
// own, leaving about `leave` bytes; the file goes with the object, or at
// Free(). Failure() says why it could not.
class SpaceFiller {
public:
    SpaceFiller(const std::filesystem::path& directory, size_t leave);
    ~SpaceFiller() { Free(); }
    SpaceFiller(const SpaceFiller&) = delete;
    SpaceFiller& operator=(const SpaceFiller&) = delete;

    void Free();
    const std::string& Failure() const { return failure_; }

private:
    std::filesystem::path path_;
    std::string failure_;
};

// Everything a row arranges, provokes and checks.
struct Rig {
    std::filesystem::path directory;  // the save location, unless a row moves it
    std::shared_ptr<VelmoraNative::ScriptedCapture> device;
    std::optional<VelmoraTest::FakeEncoder> encoder;  // a test encoder library; none: the real one
    std::unique_ptr<FaultJob> job;
    std::optional<SmallVolume> volume;
    std::optional<SpaceFiller> filler;
    std::optional<FreezableVolume> freezable;
    VelmoraTest::RecordingEvents events;
    uint64_t keptBytes = 0;  // captured and taken before the fault: the file must hold them
    uint64_t overrunAt = 0;  // where audio the ring had no room for began
    uintmax_t bytesWhenFrozen = 0;  // the file's size when its volume was frozen

    template <class Use>
    auto Script(Use use) {
        std::lock_guard lock(encoder->Bench().mutex);
        return use(encoder->Bench());
    }

    std::vector<std::string> Boxes();
    std::vector<std::thread::id> BoxThreads();  // the thread that showed each box
    bool WaitForBoxes(size_t count);
    std::vector<std::string> TraceLines();
    void Box(std::string_view text);
    void Trace(std::string_view line);

    // Appends `blocks` notification blocks of the counting pattern one at a
    // time, each taken by the worker before the next; false on a refusal or
    // when the worker does not take it.
    bool AppendTaken(int blocks);

private:
    std::mutex mutex_;
    std::condition_variable boxesChanged_;
    std::vector<std::string> boxes_;  // guarded by mutex_
    std::vector<std::thread::id> boxThreads_;  // guarded by mutex_
    std::vector<std::string> trace_;  // guarded by mutex_
};

}  // namespace VelmoraTest
