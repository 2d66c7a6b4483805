#include "velmora/platform/recording_events.h"

#include <memory>
#include <mutex>

#include "velmora/platform/job_notices.h"
#include "velmora/platform/message_box.h"

namespace VelmoraNative {
namespace {

std::mutex handlerMutex;
std::shared_ptr<const RecordingEventHandler> installedHandler;  // guarded by handlerMutex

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
    }
    if (!handler) return;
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
    std::lock_guard lock(handlerMutex);
    installedHandler = std::move(next);
}

void ShowJobBox(RecordingEventKind kind, uint64_t job, const char* text) {
    // The event goes first: a box handler may block until the user answers,
    // and a host that records events must not learn of the failure only then.
    Emit(kind, job, text ? text : "");
    MessageBoxA(nullptr, text, nullptr, MB_OK);
}

void EmitJobEvent(RecordingEventKind kind, uint64_t job, std::string text) { Emit(kind, job, std::move(text)); }

}  // namespace VelmoraNative
