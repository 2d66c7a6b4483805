#include "velmora/platform/recording_events.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "velmora/platform/job_notices.h"
#include "velmora/platform/message_box.h"

namespace VelmoraNative {
namespace {

std::mutex handlerMutex;
std::condition_variable handlerCallEnded;
std::shared_ptr<const RecordingEventHandler> installedHandler;  // guarded by handlerMutex
int callsInProgress = 0;                                        // guarded by handlerMutex
thread_local int callsOnThisThread = 0;

// Counts a call of the handler for SetRecordingEventHandler, which waits
// until the calls on other threads have ended.
class HandlerCall {
public:
    HandlerCall() { ++callsOnThisThread; }  // counted in callsInProgress by the caller, under the lock
    ~HandlerCall() {
        --callsOnThisThread;
        // Notified under the lock: a waiter returns only after this call is
        // done with the condition variable, which a host that ends at once
        // (a file finished after Stop, then exit) destroys with the statics.
        std::lock_guard lock(handlerMutex);
        --callsInProgress;
        handlerCallEnded.notify_all();
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;
};

struct KindName {
    RecordingEventKind kind;
    std::string_view name;
};

constexpr KindName kKindNames[] = {
    {RecordingEventKind::LibraryInitFailedBox, "library-init-failed"},
    {RecordingEventKind::CaptureObjectFailedBox, "capture-object-failed"},
    {RecordingEventKind::CaptureBufferFailedBox, "capture-buffer-failed"},
    {RecordingEventKind::NotificationsFailedBox, "notifications-failed"},
    {RecordingEventKind::EncodingFailedBox, "encoding-failed"},
    {RecordingEventKind::EncoderNotFoundBox, "encoder-not-found"},
    {RecordingEventKind::EncoderEntryPointsFailedBox, "encoder-entry-points-failed"},
    {RecordingEventKind::EncoderStreamFailedBox, "encoder-stream-failed"},
    {RecordingEventKind::Mp3FileFailedBox, "mp3-file-failed"},
    {RecordingEventKind::EncodeChunkNullBox, "encode-chunk-null"},
    {RecordingEventKind::CaptureStartFailedBox, "capture-start-failed"},
    {RecordingEventKind::DeviceLostBox, "device-lost"},
    {RecordingEventKind::DeviceRecovered, "device-recovered"},
    {RecordingEventKind::OverrunLoss, "overrun-loss"},
    {RecordingEventKind::WriteFailed, "write-failed"},
    {RecordingEventKind::WriteRecovered, "write-recovered"},
    {RecordingEventKind::FramesDropped, "frames-dropped"},
    {RecordingEventKind::FileCloseFailed, "file-close-failed"},
    {RecordingEventKind::FileCompletedLate, "file-completed-late"},
    {RecordingEventKind::FileFailedLate, "file-failed-late"},
};

// The boxes are numbered from 1, the events without a box from 100.
constexpr int32_t kFirstEventWithoutBox = 100;

void Emit(RecordingEventKind kind, uint64_t job, std::string text) {
    std::shared_ptr<const RecordingEventHandler> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler;
        if (!handler) return;
        ++callsInProgress;
    }
    HandlerCall call;
    // Called outside the lock, so that a handler may replace itself.
    (*handler)(RecordingEvent{kind, job, std::chrono::system_clock::now(), std::move(text)});
}

}  // namespace

bool IsBox(RecordingEventKind kind) {
    const auto value = static_cast<int32_t>(kind);
    return value > 0 && value < kFirstEventWithoutBox && RecordingEventKindName(kind) != "unknown";
}

std::string_view RecordingEventKindName(RecordingEventKind kind) {
    for (const KindName& entry : kKindNames)
        if (entry.kind == kind) return entry.name;
    return "unknown";
}

void SetRecordingEventHandler(RecordingEventHandler handler) {
    auto next = handler ? std::make_shared<const RecordingEventHandler>(std::move(handler)) : nullptr;
    std::unique_lock lock(handlerMutex);
    installedHandler = std::move(next);
    // A host may destroy what its old handler used once this returns: an
    // engine thread may still be calling it (a file finished after Stop).
    // A call on this thread (a handler replacing itself) is not waited for.
    handlerCallEnded.wait(lock, [] { return callsInProgress == callsOnThisThread; });
}

void ShowJobBox(RecordingEventKind kind, uint64_t job, const char* text) {
    // The event goes first: a box handler may block until the user answers,
    // and a host that records events must not learn of the failure only then.
    Emit(kind, job, text ? text : "");
    MessageBoxA(nullptr, text, nullptr, MB_OK);
}

void EmitJobEvent(RecordingEventKind kind, uint64_t job, std::string text) { Emit(kind, job, std::move(text)); }

}  // namespace VelmoraNative
