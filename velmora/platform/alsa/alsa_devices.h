// Which ALSA PCMs a capture listing offers, and under what description and
// identity. Pure functions over the hint list; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/alsa/alsa_api.h"
#include "velmora/platform/types.h"

namespace VelmoraNative {

struct AlsaDevice {
    std::string name;         // the PCM name to open
    std::string description;  // UTF-8
    GUID id{};
};

// True for names that pick a card by its index ("hw:0,0", "plughw:CARD=1"):
// indexes change with the order cards are found, so they make no stable
// identity.
bool NamesCardByIndex(std::string_view pcmName);

// The PCMs that can capture (IOID absent or "Input"), minus `null` and names
// that pick a card by index, in hint order. The description is the first
// line of DESC; where several entries share it the PCM name is added, so
// that hw: and plughw: of one card can be told apart.
std::vector<AlsaDevice> CaptureDevices(const std::vector<AlsaHint>& hints);

// The description of the `default` PCM, from its hint when there is one.
std::string DefaultPcmDescription(const std::vector<AlsaHint>& hints);

}  // namespace VelmoraNative
