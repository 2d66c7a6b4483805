// --device: a device by its identity, or by the system's own name of it
// (the PulseAudio source name, the ALSA name), as `velmora-rec devices`
// lists them.
#pragma once

#include <velmora/host/host_guid.h>

#include <optional>
#include <string>

namespace VelmoraRec {

// The identity to record from; none, with the reason in `error`, when the
// text is no identity and no present device has that name.
std::optional<VelmoraNative::HostGuid> ChooseDevice(const std::string& text, std::string& error);

}  // namespace VelmoraRec
