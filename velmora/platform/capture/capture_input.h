// What a host may choose to capture from: the automatic choice, a back-end
// by kind, or a line-in that plays a file or a tone. The choosing itself is
// done above the capture interface, by the back-end table
// (velmora/platform/backends/).
#pragma once

#include <memory>
#include <string>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

class LineInProgress;

enum class CaptureInputKind {
    Automatic,  // PulseAudio (or PipeWire's pulse server) when it answers, else ALSA
    Alsa,
    Pulse,
    LineInFile,  // a sound file played as the line-in (at the capture rate; its end: `progress`)
    LineInTone,  // a generated sine tone as the line-in, at half of full scale
};

struct CaptureInput {
    CaptureInputKind kind = CaptureInputKind::Automatic;
    std::string path;          // LineInFile: the sound file
    double toneHz = 1000.0;    // LineInTone: the frequency
    bool realTime = true;      // line-in: paced like a device, or as fast as the engine takes it
    // line-in: told of each capture's start and of the end of the file
    // (line_in/line_in.h); may be null.
    std::shared_ptr<LineInProgress> progress;
};

// Sets the input for capture objects created from now on. Returns false when
// the choice cannot be honoured (for instance a file that cannot be opened);
// the previous choice then stays. The choosing itself is in
// velmora/platform/backends/.
VELMORA_API bool SetCaptureInput(const CaptureInput& input);
VELMORA_API CaptureInput CurrentCaptureInput();

}  // namespace VelmoraNative
