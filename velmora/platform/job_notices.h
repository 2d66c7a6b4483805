// How engine code tells the host what happened to a job: every box goes
// through ShowJobBox, every event without a box through EmitJobEvent.
// Engine-internal; the host's side is recording_events.h.
#pragma once

#include <cstdint>
#include <string>

#include "velmora/platform/recording_events.h"

namespace VelmoraNative {

// Emits the event of `kind` for `job`, then shows `text` in an error box
// (MessageBoxA, which may block until the user answers). `kind` must be a
// box kind.
void ShowJobBox(RecordingEventKind kind, uint64_t job, const char* text);

// Emits an event that has no box.
void EmitJobEvent(RecordingEventKind kind, uint64_t job, std::string text);

}  // namespace VelmoraNative
