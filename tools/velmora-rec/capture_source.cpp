#include "capture_source.h"

#include <memory>

#include <velmora/host/platform_hooks.h>

namespace VelmoraRec {
namespace {

// The line-in input this process chose; the program runs one job.
std::shared_ptr<VelmoraNative::LineInProgress> lineInProgress;

}  // namespace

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
    choice.progress = std::make_shared<VelmoraNative::LineInProgress>();
    if (VelmoraNative::SetCaptureInput(choice)) {
        lineInProgress = choice.progress;
        return true;
    }
    error = input.kind == InputChoice::Kind::File ? "cannot open the sound file '" + input.path + "'"
                                                  : "the test tone is not available";
    return false;
}

bool CaptureSourceEnded() { return lineInProgress && lineInProgress->Finished(); }

}  // namespace VelmoraRec
