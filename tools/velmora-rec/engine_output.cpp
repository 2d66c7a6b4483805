/*
 * Receives the engine's boxes, events and trace lines through process-wide handlers, prints them
 * and keeps what the rest of the program asks about later. Show and Trace update the shared state
 * under the mutex and print after releasing it, except that trace lines are printed only on
 * request. Late file ends also raise an eventfd, so a waiting thread can poll for them.
 */
#include "engine_output.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "text_conversion.h"

namespace VelmoraRec {
namespace {

using VelmoraNative::RecordingEventKind;

// One write per line (or per box with its hints), so that lines from the
// engine's threads never mix.
void Write(std::string text) {
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The kinds that leave a recording unclean once it runs.
bool MarksTheRun(RecordingEventKind kind) {
    // FileCloseFailed is absent because RunWasUnclean weighs it separately: a late completion can
    // make up for it.
    switch (kind) {
        case RecordingEventKind::EncodingFailedBox:
        case RecordingEventKind::DeviceLostBox:
        case RecordingEventKind::OverrunLoss:
        case RecordingEventKind::WriteFailed:
        case RecordingEventKind::FramesDropped:
        case RecordingEventKind::FileFailedLate:
            return true;
        default:
            return false;
    }
}

}  // namespace

EngineOutput::EngineOutput(EngineOutputOptions options)
    : options_(std::move(options)), lateEndSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Boxes come as events, with their kinds; the handler only keeps the
    // default from printing them a second time.
    VelmoraNative::SetMessageBoxHandler([](std::string_view) {});
    VelmoraNative::SetRecordingEventHandler([this](const VelmoraNative::RecordingEvent& event) { Show(event); });
    // Always listened to, for the hints; shown only on request.
    VelmoraNative::SetTraceSink([this](std::string_view line) { Trace(line); });
}

EngineOutput::~EngineOutput() {
    // The handlers hold this object's address, so they are taken out before the descriptor is
    // closed and the members go.
    VelmoraNative::SetTraceSink({});
    VelmoraNative::SetRecordingEventHandler({});
    VelmoraNative::SetMessageBoxHandler({});
    if (lateEndSignal_ >= 0) close(lateEndSignal_);
}

void EngineOutput::Show(const VelmoraNative::RecordingEvent& event) {
    {
        std::lock_guard lock(mutex_);
        if (MarksTheRun(event.kind)) unclean_ = true;
        if (event.kind == RecordingEventKind::FileCloseFailed) closeFailed_ = true;
        if (event.kind == RecordingEventKind::FileCompletedLate || event.kind == RecordingEventKind::FileFailedLate) {
            // The end is stored before the descriptor is raised, so whoever wakes up finds it in
            // the map.
            lateEnds_[event.job] = event.kind;
            const uint64_t one = 1;
            if (lateEndSignal_ >= 0) (void)!write(lateEndSignal_, &one, sizeof one);
        }
    }
    if (!VelmoraNative::IsBox(event.kind)) {
        Write("velmora-rec: " + std::string(VelmoraNative::RecordingEventKindName(event.kind)) + ": " +
              Utf8ToLocale(event.text));
        return;
    }
    std::string text = Utf8ToLocale(event.text);
    // The mutex must be free here: the hint function is given this object and may call
    // LastDeviceOpenFailure, which locks the same non-recursive mutex.
    if (options_.hints)
        for (const std::string& hint : options_.hints(event.kind, *this)) text += "\nhint: " + Utf8ToLocale(hint);
    Write(std::move(text));
}

void EngineOutput::Trace(std::string_view line) {
    // Hints strip the "alsa: " at the front of the stored line, so a change to this prefix has to
    // be made there too.
    if (line.starts_with("alsa: cannot open ")) {
        std::lock_guard lock(mutex_);
        lastDeviceOpenFailure_ = line;
    }
    if (options_.trace) Write(std::string(line));
}

bool EngineOutput::RunWasUnclean(bool closeCompletedLate) const {
    std::lock_guard lock(mutex_);
    return unclean_ || (closeFailed_ && !closeCompletedLate);
}

void EngineOutput::ClearLateEndDescriptor() const {
    uint64_t count = 0;
    // One read resets the whole count to zero, however many ends were signalled; with nothing
    // pending, the non-blocking descriptor returns at once. Clearing after LateEnd instead could
    // swallow a signal that came in between.
    if (lateEndSignal_ >= 0) (void)!read(lateEndSignal_, &count, sizeof count);
}

std::optional<RecordingEventKind> EngineOutput::LateEnd(uint64_t job) const {
    std::lock_guard lock(mutex_);
    const auto found = lateEnds_.find(job);
    if (found == lateEnds_.end()) return std::nullopt;
    return found->second;
}

std::string EngineOutput::LastDeviceOpenFailure() const {
    std::lock_guard lock(mutex_);
    return lastDeviceOpenFailure_;
}

}  // namespace VelmoraRec
