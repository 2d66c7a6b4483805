// What the engine records from: a capture device (the engine's own choice
// of back-end), or the line-in playing a sound file, a stream (a named pipe,
// standard input) or a tone.
#pragma once

#include <string>

#include "command_line.h"
#include "stop_signals.h"

namespace VelmoraRec {

enum class SourceResult { Chosen, Refused, Stopped };

// Sets the engine's capture input for `input`. A stream is opened here,
// once, and waited for until its writer begins, while `signals` can still
// stop the program (Stopped, the signal in `signal`). Refused, with the
// reason in `error`, when the input cannot be used.
SourceResult ChooseCaptureSource(const InputChoice& input, bool fast, const StopSignals& signals,
                                 std::string& error, int& signal);

// True once a line-in file or stream has been played to its end; a tone or
// a device never ends.
bool CaptureSourceEnded();

}  // namespace VelmoraRec
