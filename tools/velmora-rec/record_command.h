// `velmora-rec record`: one recording from start to a complete file.
#pragma once

#include "command_line.h"

namespace VelmoraRec {

// Records until the options' length, the end of the input or a stop signal.
// kExitRecorded after a complete recording, kExitIncomplete after one that
// holds inserted silence, lost audio or failed writes, kExitNotStarted when
// it could not start, kExitUsage for a save location that cannot be used.
int Record(const RecordOptions& options);

}  // namespace VelmoraRec
