#include "engine_output.h"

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
    switch (kind) {
        case RecordingEventKind::EncodingFailedBox:
        case RecordingEventKind::DeviceLostBox:
        case RecordingEventKind::OverrunLoss:
        case RecordingEventKind::WriteFailed:
        case RecordingEventKind::FramesDropped:
        case RecordingEventKind::FileCloseFailed:
        case RecordingEventKind::FileFailedLate:
            return true;
        default:
            return false;
    }
}

}  // namespace

EngineOutput::EngineOutput(EngineOutputOptions options) : options_(std::move(options)) {
    // Boxes come as events, with their kinds; the handler only keeps the
    // default from printing them a second time.
    VelmoraNative::SetMessageBoxHandler([](std::string_view) {});
    VelmoraNative::SetRecordingEventHandler([this](const VelmoraNative::RecordingEvent& event) { Show(event); });
    // Always listened to, for the hints; shown only on request.
    VelmoraNative::SetTraceSink([this](std::string_view line) { Trace(line); });
}

EngineOutput::~EngineOutput() {
    VelmoraNative::SetTraceSink({});
    VelmoraNative::SetRecordingEventHandler({});
    VelmoraNative::SetMessageBoxHandler({});
}

void EngineOutput::Show(const VelmoraNative::RecordingEvent& event) {
    {
        std::lock_guard lock(mutex_);
        if (MarksTheRun(event.kind)) unclean_ = true;
    }
    if (!VelmoraNative::IsBox(event.kind)) {
        Write("velmora-rec: " + std::string(VelmoraNative::RecordingEventKindName(event.kind)) + ": " +
              Utf8ToLocale(event.text));
        return;
    }
    std::string text = Utf8ToLocale(event.text);
    if (options_.hints)
        for (const std::string& hint : options_.hints(event.kind, *this)) text += "\nhint: " + Utf8ToLocale(hint);
    Write(std::move(text));
}

void EngineOutput::Trace(std::string_view line) {
    if (line.starts_with("alsa: cannot open ")) {
        std::lock_guard lock(mutex_);
        lastDeviceOpenFailure_ = line;
    }
    if (options_.trace) Write(std::string(line));
}

bool EngineOutput::RunWasUnclean() const {
    std::lock_guard lock(mutex_);
    return unclean_;
}

std::string EngineOutput::LastDeviceOpenFailure() const {
    std::lock_guard lock(mutex_);
    return lastDeviceOpenFailure_;
}

}  // namespace VelmoraRec
