// The scripted capture device: a back-end that tests drive. A test sets the
// device list, makes any capture operation fail with a chosen status, appends
// known PCM (as a device would: the read cursor moves and the armed
// notifications fire), or lets the device run free, producing as fast as the
// consumer drains, for soak and speed runs.
//
// Thread-safe: the test thread, the engine's threads and the running-free
// producer may all call in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

class ScriptedCapture final : public CaptureBackend, public std::enable_shared_from_this<ScriptedCapture> {
public:
    // Fills `bytes` bytes of PCM at running byte position `position`.
    using Generator = std::function<void(uint64_t position, uint8_t* out, size_t bytes)>;

    ScriptedCapture();
    ~ScriptedCapture() override;

    // The listing, not counting the default entry.
    void SetDevices(std::vector<CaptureDeviceEntry> devices);
    void SetDefaultDescription(std::string description);
    // Without a default device, opening the null identity fails "no driver".
    void SetHasDefaultDevice(bool present);

    // The next `times` calls (negative: every call) of the operation fail
    // with `status`.
    void Fail(CaptureOperation operation, HRESULT status, int times = -1);
    void ClearFailures();

    // Delivers PCM to the running stream at once, on the calling thread.
    // False when no stream is running.
    bool Append(const void* data, size_t bytes);
    // Appends bytes from the counting pattern (byte at position p = p % 251).
    bool AppendPattern(size_t bytes);
    // Reports that the device dropped frames / disappeared.
    bool ReportLoss(size_t bytes);
    bool LoseDevice();
    // While absent, opening any identity fails "no driver" (a device
    // unplugged); present again, it opens as before.
    void SetPresent(bool present);
    // Whether the capture treats a quiet stream as stalled (off by default:
    // tests append when they like).
    void SetWatchForStalls(bool watch);

    // While a stream runs, produce with `generator` as fast as the consumer
    // drains, in pieces of the sink's period. The producer starts with the
    // stream's Start (or at once if one runs) and ends with its Stop.
    void RunFree(Generator generator);
    void StopRunningFree();

    // Observations.
    bool Streaming() const;
    int StreamsOpen() const;
    int StartsSeen() const;
    int OpensSeen() const;  // attempts, those that failed too
    uint64_t BytesProduced() const;  // by Append and running free, since the stream started
    CaptureFormat LastFormat() const;
    GUID LastOpenedDevice() const;
    size_t LastPeriodBytes() const;

    // The counting pattern's byte at a running position.
    static uint8_t PatternByte(uint64_t position) { return static_cast<uint8_t>(position % 251); }
    static void FillPattern(uint64_t position, uint8_t* out, size_t bytes);

    // CaptureBackend
    std::string Name() const override { return "scripted"; }
    std::string DefaultDescription() override;
    std::vector<CaptureDeviceEntry> Devices() override;
    bool HasDevice(const GUID& id) override;
    HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                 std::unique_ptr<CaptureStream>& stream) override;
    HRESULT InjectedFault(CaptureOperation operation) override;
    bool WatchForStalls() const override;

private:
    class Stream;
    friend class Stream;

    void StreamStarted(Stream* stream, FrameSink* sink);
    void StreamStopped(Stream* stream);
    void StartProducer();
    void StopProducer();

    mutable std::mutex mutex_;
    std::vector<CaptureDeviceEntry> devices_;              // guarded by mutex_
    std::string defaultDescription_ = "Scripted default";  // guarded by mutex_
    bool hasDefault_ = true;                               // guarded by mutex_
    struct Failure {
        HRESULT status = 0;
        int remaining = 0;
    };
    std::array<Failure, static_cast<size_t>(CaptureOperation::Count)> failures_{};  // guarded by mutex_
    Stream* running_ = nullptr;  // guarded by mutex_
    FrameSink* sink_ = nullptr;  // guarded by mutex_
    int streamsOpen_ = 0;        // guarded by mutex_
    int starts_ = 0;             // guarded by mutex_
    int opens_ = 0;              // guarded by mutex_
    bool present_ = true;        // guarded by mutex_
    bool watchStalls_ = false;   // guarded by mutex_
    uint64_t produced_ = 0;      // guarded by mutex_
    CaptureFormat lastFormat_;   // guarded by mutex_
    GUID lastDevice_{};          // guarded by mutex_
    size_t lastPeriod_ = 0;      // guarded by mutex_
    Generator generator_;        // guarded by mutex_

    // Serialises deliveries into the sink (Append from tests, the producer),
    // so that one producer at a time writes, as the sink requires.
    std::mutex deliveryMutex_;
    std::thread producer_;  // owned by whoever holds producerMutex_
    std::mutex producerMutex_;
    std::atomic<bool> producerStop_{false};
};

}  // namespace VelmoraNative
