/*
 * Plays a capture device under the control of its callers. A Stream is a thin handle that passes
 * Start and Stop to its owner, which holds the sink and the counters. Audio comes from Append on
 * the caller's thread or from a producer thread that fills pieces with the generator. mutex_
 * guards the state, deliveryMutex_ spans each delivery, and producerMutex_ covers starting and
 * joining the thread. Where the first two are held together, deliveryMutex_ is taken first.
 */
#include "velmora/platform/scripted/scripted_capture.h"

#include <vector>

namespace VelmoraNative {

class ScriptedCapture::Stream final : public CaptureStream {
public:
    explicit Stream(std::shared_ptr<ScriptedCapture> owner) : owner_(std::move(owner)) {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->streamsOpen_;
    }
    ~Stream() override {
        // Has to come before the lock, because StreamStopped takes mutex_ itself. It does nothing
        // if this stream is not the running one.
        Stop();
        std::lock_guard lock(owner_->mutex_);
        --owner_->streamsOpen_;
    }
    HRESULT Start(FrameSink& sink) override {
        owner_->StreamStarted(this, &sink);
        return S_OK;
    }
    void Stop() override { owner_->StreamStopped(this); }

private:
    // Shared, so the device outlives its open streams.
    std::shared_ptr<ScriptedCapture> owner_;
};

ScriptedCapture::ScriptedCapture() = default;

ScriptedCapture::~ScriptedCapture() { StopProducer(); }

void ScriptedCapture::SetDevices(std::vector<CaptureDeviceEntry> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void ScriptedCapture::SetDefaultDescription(std::string description) {
    std::lock_guard lock(mutex_);
    defaultDescription_ = std::move(description);
}

void ScriptedCapture::SetHasDefaultDevice(bool present) {
    std::lock_guard lock(mutex_);
    hasDefault_ = present;
}

void ScriptedCapture::Fail(CaptureOperation operation, HRESULT status, int times) {
    std::lock_guard lock(mutex_);
    failures_[static_cast<size_t>(operation)] = {status, times};
}

void ScriptedCapture::ClearFailures() {
    std::lock_guard lock(mutex_);
    failures_.fill({});
}

// After Fail(operation, status, 2) two calls return the status and the third S_OK. A negative
// count is never reduced and lasts until ClearFailures or another Fail.
HRESULT ScriptedCapture::InjectedFault(CaptureOperation operation) {
    std::lock_guard lock(mutex_);
    Failure& failure = failures_[static_cast<size_t>(operation)];
    if (failure.remaining == 0) return S_OK;
    if (failure.remaining > 0) --failure.remaining;
    return failure.status;
}

std::string ScriptedCapture::DefaultDescription() {
    std::lock_guard lock(mutex_);
    return defaultDescription_;
}

std::vector<CaptureDeviceEntry> ScriptedCapture::Devices() {
    std::lock_guard lock(mutex_);
    return devices_;
}

bool ScriptedCapture::HasDevice(const GUID& id) {
    std::lock_guard lock(mutex_);
    // The null identity stands for the default device. present_ plays no part here: an unplugged
    // device is still known, and only Open refuses it.
    if (IsNullGuid(id)) return hasDefault_;
    for (const auto& device : devices_)
        if (device.id == id) return true;
    return false;
}

HRESULT ScriptedCapture::Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                              std::unique_ptr<CaptureStream>& stream) {
    if (!HasDevice(id)) return DSERR_NODRIVER;
    {
        std::lock_guard lock(mutex_);
        // Counted before the test of present_, so attempts on an unplugged device show up in
        // OpensSeen, while the last format, device and period stay those of an open that passed
        // the test.
        ++opens_;
        if (!present_) return DSERR_NODRIVER;
        lastFormat_ = format;
        lastDevice_ = id;
        lastPeriod_ = periodBytes;
    }
    // Made after mutex_ is released, since the Stream constructor locks it. shared_from_this needs
    // this object to be owned by a shared_ptr.
    stream = std::make_unique<Stream>(shared_from_this());
    return S_OK;
}

void ScriptedCapture::StreamStarted(Stream* stream, FrameSink* sink) {
    bool runFree;
    {
        std::lock_guard lock(mutex_);
        running_ = stream;
        sink_ = sink;
        produced_ = 0;
        ++starts_;
        runFree = static_cast<bool>(generator_);
    }
    // Called without mutex_: StopProducer holds producerMutex_ while it joins a thread that may
    // need mutex_, so taking the two in the opposite order here could deadlock.
    if (runFree) StartProducer();
}

void ScriptedCapture::StreamStopped(Stream* stream) {
    {
        std::lock_guard lock(mutex_);
        // Stopping a stream that is not running must not disturb the one that is.
        if (running_ != stream) return;
    }
    // The producer is joined first; taking deliveryMutex_ then waits out an Append in progress.
    // Once sink_ is cleared, no later delivery can write to it.
    StopProducer();
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    sink_ = nullptr;
}

bool ScriptedCapture::Append(const void* data, size_t bytes) {
    std::lock_guard delivery(deliveryMutex_);
    FrameSink* sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
        if (!sink) return false;
        produced_ += bytes;
    }
    // mutex_ is released by now, so the state can be read during the write, while deliveryMutex_
    // still keeps other deliveries and StreamStopped out.
    sink->Write(data, bytes);
    return true;
}

// Each byte depends on its position alone, so pieces join without a seam: 300 bytes from position
// 0 end with 299 % 251 = 48, and the next piece starts with 49.
void ScriptedCapture::FillPattern(uint64_t position, uint8_t* out, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = PatternByte(position + i);
}

bool ScriptedCapture::AppendPattern(size_t bytes) {
    uint64_t position;
    {
        std::lock_guard lock(mutex_);
        // The position is read before Append takes deliveryMutex_, so the pattern is continuous
        // only if nothing else delivers in between.
        position = produced_;
    }
    std::vector<uint8_t> data(bytes);
    FillPattern(position, data.data(), bytes);
    return Append(data.data(), bytes);
}

bool ScriptedCapture::ReportLoss(size_t bytes) {
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    if (!sink_) return false;
    // The lost bytes are not added to produced_: after 1000 bytes and a loss of 200, the pattern
    // goes on at position 1000.
    sink_->ReportLoss(bytes, "scripted");
    return true;
}

bool ScriptedCapture::LoseDevice() {
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    if (!sink_) return false;
    sink_->ReportDeviceLost("scripted");
    return true;
}

void ScriptedCapture::RunFree(Generator generator) {
    bool running;
    {
        std::lock_guard lock(mutex_);
        // A producer already running picks this up with its next piece. If a Start at the same
        // moment also calls StartProducer, the joinable test there lets one thread through.
        generator_ = std::move(generator);
        running = sink_ != nullptr;
    }
    if (running) StartProducer();
}

void ScriptedCapture::StopRunningFree() {
    // The stream itself stays started and can still be fed by Append; with the generator cleared,
    // a later Start brings no producer.
    StopProducer();
    std::lock_guard lock(mutex_);
    generator_ = nullptr;
}

void ScriptedCapture::StartProducer() {
    std::lock_guard guard(producerMutex_);
    if (producer_.joinable()) return;
    producerStop_ = false;
    producer_ = std::thread([this] {
        std::vector<uint8_t> piece;
        while (!producerStop_) {
            FrameSink* sink;
            Generator generator;
            uint64_t position;
            {
                std::lock_guard lock(mutex_);
                sink = sink_;
                generator = generator_;
                position = produced_;
            }
            if (!sink || !generator) break;
            size_t bytes = sink->PeriodBytes();
            // Paces the producer to the consumer. No lock is held during the wait, and the stop
            // flag is tested again because it may have been set meanwhile.
            if (!sink->WaitForRoom(bytes) || producerStop_) break;
            piece.resize(bytes);
            generator(position, piece.data(), bytes);
            // Held to the end of this turn, so it covers the write too.
            std::lock_guard delivery(deliveryMutex_);
            {
                std::lock_guard lock(mutex_);
                // The sink may have changed while the piece was being generated; the piece is then
                // dropped and the thread ends.
                if (sink_ != sink) break;
                produced_ += bytes;
            }
            sink->Write(piece.data(), bytes);
        }
    });
}

// Callers must hold neither mutex_ nor deliveryMutex_, which the producer may need before it can
// finish. A producer that left its loop by itself is still joinable and is joined here too.
void ScriptedCapture::StopProducer() {
    std::lock_guard guard(producerMutex_);
    if (!producer_.joinable()) return;
    producerStop_ = true;
    producer_.join();
}

bool ScriptedCapture::Streaming() const {
    std::lock_guard lock(mutex_);
    return running_ != nullptr;
}

int ScriptedCapture::StreamsOpen() const {
    std::lock_guard lock(mutex_);
    return streamsOpen_;
}

int ScriptedCapture::OpensSeen() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

void ScriptedCapture::SetPresent(bool present) {
    std::lock_guard lock(mutex_);
    // Affects later opens only; a running stream learns of a loss through LoseDevice.
    present_ = present;
}

void ScriptedCapture::SetWatchForStalls(bool watch) {
    std::lock_guard lock(mutex_);
    watchStalls_ = watch;
}

bool ScriptedCapture::WatchForStalls() const {
    std::lock_guard lock(mutex_);
    return watchStalls_;
}

int ScriptedCapture::StartsSeen() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

// Keeps its value after Stop; the next Start sets it back to zero.
uint64_t ScriptedCapture::BytesProduced() const {
    std::lock_guard lock(mutex_);
    return produced_;
}

CaptureFormat ScriptedCapture::LastFormat() const {
    std::lock_guard lock(mutex_);
    return lastFormat_;
}

GUID ScriptedCapture::LastOpenedDevice() const {
    std::lock_guard lock(mutex_);
    return lastDevice_;
}

size_t ScriptedCapture::LastPeriodBytes() const {
    std::lock_guard lock(mutex_);
    return lastPeriod_;
}

}  // namespace VelmoraNative
