// The host's choice of capture input, and the back-end a capture object
// uses: an explicit choice by the host wins; otherwise the sound server when
// one answers, else the sound card layer, each fallback traced. Identities
// route themselves (capture/backend_source.h).
//
// Threads: any.
#pragma once

#include <memory>
#include <string>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/capture/capture_input.h"

namespace VelmoraNative {

// SetCaptureInput and CurrentCaptureInput (capture/capture_input.h, the
// public part) are defined here too.

// Installs a back-end of the caller's (the scripted test device, for
// instance); it wins over any input choice until cleared with null.
void SetCaptureBackend(std::shared_ptr<CaptureBackend> backend);
// The back-end installed by SetCaptureBackend, or null.
std::shared_ptr<CaptureBackend> InstalledCaptureBackend();

// The back-end that listings (and the default device) use now.
std::shared_ptr<CaptureBackend> ChooseCaptureBackend();

// The system's own name of a listed device ("" for the default device, or
// when no listing or lookup has seen it).
std::string CaptureDeviceSystemName(const GUID& id);

}  // namespace VelmoraNative
