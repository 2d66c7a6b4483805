// Who holds a sound card's capture device: for the hint after a device that
// ALSA reports busy.
#pragma once

#include <string>
#include <vector>

namespace VelmoraRec {

// "1234 (arecord) holds /dev/snd/pcmC0D0c", one per process that has an
// ALSA capture device open, read from /proc; empty when none can be seen.
std::vector<std::string> CaptureDeviceHolders();

}  // namespace VelmoraRec
