// What the engine records from: a capture device (the engine's own choice
// of back-end), or the line-in playing a sound file or a tone.
#pragma once

#include <string>

#include "command_line.h"

namespace VelmoraRec {

// Sets the engine's capture input for `input`. False, with the reason in
// `error`, when it cannot be used (a file that cannot be opened).
bool ChooseCaptureSource(const InputChoice& input, bool fast, std::string& error);

// True once a line-in file has been played to its end; a tone or a device
// never ends.
bool CaptureSourceEnded();

}  // namespace VelmoraRec
