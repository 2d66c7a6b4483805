// `velmora-rec record`: one recording from start to a complete file.
#pragma once

#include "command_line.h"

namespace VelmoraRec {

inline constexpr int kExitNotStarted = 1;

// Records until the options' length, the end of the input file or a stop
// signal. 0 after a recording, kExitNotStarted when it could not start.
int Record(const RecordOptions& options);

}  // namespace VelmoraRec
