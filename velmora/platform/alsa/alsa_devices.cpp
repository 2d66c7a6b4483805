/*
 * Turns raw ALSA hints into the list of capture devices, keeping hint order. CaptureDevices
 * filters the entries, using NamesCardByIndex to drop unstable names, then makes shared
 * descriptions distinct in a second pass. No state is kept between calls.
 */
#include "velmora/platform/alsa/alsa_devices.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "velmora/platform/capture/device_identity.h"

namespace VelmoraNative {
namespace {

bool AllDigits(std::string_view text) {
    // Quotes around a value are ignored, so CARD="1" counts as an index too.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Checks the arguments after the first colon one by one. "hw:0,0" is true through its first
// argument; "hw:PCH,0" is false, as the 0 comes second, and so is "hw:CARD=PCH,DEV=0", as only
// CARD is looked at. A name without a colon is false.
bool NamesCardByIndex(std::string_view pcmName) {
    size_t colon = pcmName.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view arguments = pcmName.substr(colon + 1);
    bool first = true;
    while (!arguments.empty()) {
        size_t comma = arguments.find(',');
        std::string_view argument = arguments.substr(0, comma);
        size_t equals = argument.find('=');
        if (equals == std::string_view::npos) {
            // The first positional argument of the card plugins is the card.
            if (first && AllDigits(argument)) return true;
        } else if (argument.substr(0, equals) == "CARD" && AllDigits(argument.substr(equals + 1))) {
            return true;
        }
        first = false;
        if (comma == std::string_view::npos) break;
        arguments.remove_prefix(comma + 1);
    }
    return false;
}

std::vector<AlsaDevice> CaptureDevices(const std::vector<AlsaHint>& hints) {
    std::vector<AlsaDevice> devices;
    std::map<std::string, int> seen;
    for (const auto& hint : hints) {
        if (hint.name.empty() || hint.name == "null") continue;
        if (!hint.ioid.empty() && hint.ioid != "Input") continue;
        if (NamesCardByIndex(hint.name)) continue;
        std::string description = hint.description.empty() ? hint.name : FirstLine(hint.description);
        ++seen[description];
        // The identity comes from the PCM name alone, so a changed description does not alter it.
        devices.push_back({hint.name, description, DeviceIdentity("alsa:" + hint.name)});
    }
    // Needs its own pass: the first of two equal descriptions is stored before the second is
    // counted.
    for (auto& device : devices)
        if (seen[device.description] > 1) device.description += " (" + device.name + ")";
    return devices;
}

std::string DefaultPcmDescription(const std::vector<AlsaHint>& hints) {
    for (const auto& hint : hints)
        if (hint.name == "default" && !hint.description.empty()) return FirstLine(hint.description);
    return "Default ALSA device";
}

}  // namespace VelmoraNative
