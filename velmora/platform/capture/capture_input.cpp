#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/capture/capture_input.h"

#include <chrono>
#include <mutex>

#include "velmora/platform/alsa/alsa_backend.h"
#include "velmora/platform/line_in/line_in_backend.h"
#include "velmora/platform/pulse/pulse_backend.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// How long the automatic choice waits for a sound server to answer.
// A busy server (many clients starting at once) may take seconds to answer; a
// missing one refuses at once, so the limit costs nothing then.
constexpr std::chrono::milliseconds kServerProbeLimit{5000};

std::mutex choiceMutex;
CaptureInput currentInput;                        // guarded by choiceMutex
std::shared_ptr<CaptureBackend> explicitBackend;  // guarded by choiceMutex

bool IsLineIn(CaptureInputKind kind) {
    return kind == CaptureInputKind::LineInFile || kind == CaptureInputKind::LineInTone;
}

}  // namespace

bool SetCaptureInput(const CaptureInput& input) {
    // Checked before the lock: opening a file may take a while.
    if (IsLineIn(input.kind)) {
        std::string why;
        if (!LineInUsable(input, &why)) {
            if (TraceListening()) TraceLine("capture: line-in refused, the input stays as it was: " + why);
            return false;
        }
    }
    std::lock_guard lock(choiceMutex);
    currentInput = input;
    return true;
}

CaptureInput CurrentCaptureInput() {
    std::lock_guard lock(choiceMutex);
    return currentInput;
}

void SetCaptureBackend(std::shared_ptr<CaptureBackend> backend) {
    std::lock_guard lock(choiceMutex);
    explicitBackend = std::move(backend);
}

// A new back-end on every call, and a new probe for the automatic choice:
// a server that started or stopped, or a device plugged in, counts at once.
std::shared_ptr<CaptureBackend> ChooseCaptureBackend() {
    CaptureInput input;
    {
        std::lock_guard lock(choiceMutex);
        if (explicitBackend) return explicitBackend;
        input = currentInput;
    }
    switch (input.kind) {
    case CaptureInputKind::Alsa:
        return std::make_shared<AlsaCaptureBackend>();
    case CaptureInputKind::Pulse:
        return std::make_shared<PulseCaptureBackend>();
    case CaptureInputKind::LineInFile:
    case CaptureInputKind::LineInTone:
        return std::make_shared<LineInBackend>(input);
    case CaptureInputKind::Automatic:
        break;
    }
    std::string why;
    if (PulseServerAnswers({}, kServerProbeLimit, &why)) return std::make_shared<PulseCaptureBackend>();
    if (TraceListening()) TraceLine("capture: no PulseAudio server (" + why + "), using ALSA");
    return std::make_shared<AlsaCaptureBackend>();
}

}  // namespace VelmoraNative
