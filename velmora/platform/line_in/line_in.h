// The line-in: a sound file or a generated tone fed to the capture interface
// as if a device captured it (chosen with SetCaptureInput, never in place of
// a real device). A host that records a file to its end, such as the
// command-line recorder, learns here when the input ran out.
//
// Threads: any thread.
#pragma once

#include <chrono>

namespace VelmoraNative {

// True once the line-in file being captured has been delivered to its last
// frame; false again when a line-in capture starts. A tone never ends.
bool LineInFinished();

// Waits up to `limit` for LineInFinished(); returns it.
bool WaitForLineInFinished(std::chrono::milliseconds limit);

}  // namespace VelmoraNative
