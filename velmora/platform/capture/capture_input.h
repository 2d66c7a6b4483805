// What a host may choose to capture from: the automatic choice, a back-end
// by kind, or a line-in that plays a file or a tone. The choosing itself is
// done above the capture interface, by the back-end table
// (velmora/platform/backends/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

class LineInProgress;

enum class CaptureInputKind {
    Automatic,  // PulseAudio (or PipeWire's pulse server) when it answers, else ALSA
    Alsa,
    Pulse,
    LineInFile,  // a sound file or stream played as the line-in (converted to the capture format; its end: `progress`)
    LineInTone,  // a generated sine tone as the line-in, at half of full scale
};

// Sound without a header: how its samples are laid out.
enum class RawSample { None, U8, S8, S16LE, S16BE, S24LE, S32LE, F32LE };
struct RawAudioFormat {
    RawSample sample = RawSample::None;  // None: the file's header says its format
    uint32_t rate = 0;
    uint16_t channels = 0;
};

struct CaptureInput {
    CaptureInputKind kind = CaptureInputKind::Automatic;
    std::string path;          // LineInFile: the sound file (in the ANSI code page)
    double toneHz = 1000.0;    // LineInTone: the frequency
    bool realTime = true;      // line-in: paced like a device, or as fast as the engine takes it
    // line-in: told of each capture's start and of the end of the file
    // (line_in/line_in.h); may be null.
    std::shared_ptr<LineInProgress> progress;
    // LineInFile: read this open descriptor (a pipe, standard input) instead
    // of opening `path`, which then only names it. A stream can be played
    // once: SetCaptureInput takes the descriptor over (it is closed when the
    // input is replaced, also when the call fails) and the first capture
    // object plays it. A host opens a named pipe itself, so that it can wait
    // for the writer as it sees fit.
    int descriptor = -1;
    RawAudioFormat raw{};      // LineInFile: headerless samples in this form
};

// Sets the input for capture objects created from now on; a line-in file is
// opened here, once. Returns false when the choice cannot be honoured (a
// file that cannot be opened or that libsndfile cannot read), with the
// reason in `why`; the previous choice then stays. The choosing itself is in
// velmora/platform/backends/.
VELMORA_API bool SetCaptureInput(const CaptureInput& input, std::string* why = nullptr);
VELMORA_API CaptureInput CurrentCaptureInput();

}  // namespace VelmoraNative
