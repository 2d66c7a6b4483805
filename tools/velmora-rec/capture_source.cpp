#include "capture_source.h"

#include <velmora/host/platform_hooks.h>

namespace VelmoraRec {

bool ChooseCaptureSource(const InputChoice& input, bool fast, std::string& error) {
    using VelmoraNative::CaptureInputKind;
    VelmoraNative::CaptureInput choice;
    switch (input.kind) {
        case InputChoice::Kind::Device:
            return true;  // the engine's automatic choice
        case InputChoice::Kind::File:
            choice.kind = CaptureInputKind::LineInFile;
            choice.path = input.path;
            choice.realTime = !fast;
            break;
        case InputChoice::Kind::Tone:
            choice.kind = CaptureInputKind::LineInTone;
            choice.toneHz = input.toneHz;
            break;
    }
    if (VelmoraNative::SetCaptureInput(choice)) return true;
    error = input.kind == InputChoice::Kind::File ? "cannot open the sound file '" + input.path + "'"
                                                  : "the test tone is not available";
    return false;
}

bool CaptureSourceEnded() { return VelmoraNative::LineInFinished(); }

}  // namespace VelmoraRec
