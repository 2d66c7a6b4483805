// The `hint:` lines after an engine box: what was wrong, in the words of the
// system where it has them, and what to do.
#pragma once

#include <velmora/host/platform_hooks.h>

#include <atomic>
#include <string>
#include <vector>

#include "command_line.h"
#include "engine_output.h"

namespace VelmoraRec {

struct HintContext {
    const RecordOptions* options = nullptr;
    std::string saveLocation;             // absolute
    std::atomic<bool> recording = false;  // the file exists: a file box is then about finishing it
};

std::vector<std::string> HintsAfter(VelmoraNative::RecordingEventKind kind, const EngineOutput& output,
                                    const HintContext& context);

// Why no file can be made in `directory`, by trying (the system's reason,
// such as "Read-only file system"); empty when a file can be made.
std::string WhyNoFileIn(const std::string& directory);
// Why the file system of `directory` takes no more data ("No space left on
// device", "Read-only file system"); empty when it seems to have room.
std::string WhyNoRoomIn(const std::string& directory);

}  // namespace VelmoraRec
