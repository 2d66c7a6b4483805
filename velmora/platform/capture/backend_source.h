// Where the capture objects get their back-ends from. The capture interface
// knows back-ends only through CaptureBackend; these are provided by the
// back-end table above it (velmora/platform/backends/), which knows every
// kind.
//
// Threads: any.
#pragma once

#include <memory>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

// The back-end a device listing asks: the host's choice, else the automatic one.
std::shared_ptr<CaptureBackend> BackendForListing();
// The back-end that made the identity: a PulseAudio source's identity goes to
// PulseAudio and an ALSA PCM's to ALSA, whatever the automatic choice would
// be; the all-zero identity (the default device) follows the automatic choice.
std::shared_ptr<CaptureBackend> BackendForDevice(const GUID& id);
// Remembers which back-end listed which identities, under what system name.
void NoteListedDevices(const CaptureBackend& backend, const std::vector<CaptureDeviceEntry>& devices);

}  // namespace VelmoraNative
