/*
 * Turns the --device text into an identity, first by parsing it and only then by comparing it with
 * the system names of the devices present.
 */
#include "device_choice.h"

#include "device_list.h"

namespace VelmoraRec {

std::optional<VelmoraNative::HostGuid> ChooseDevice(const std::string& text, std::string& error) {
    if (auto guid = VelmoraNative::HostGuid::Parse(text)) return *guid;
    // Braces mean an identity, mistyped: say so without asking the system.
    if (text.starts_with('{')) {
        error = "--device: '" + text + "' is not a device identity like {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
        return std::nullopt;
    }
    // The default device has an empty system name; skipping it keeps empty text from selecting it.
    // The first exact match wins.
    for (const auto& device : PresentDevices())
        if (!device.systemName.empty() && device.systemName == text) return device.guid;
    error = "--device: '" + text +
            "' is neither a device identity like {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx} nor the system's name of a "
            "device present; 'velmora-rec devices' lists both";
    return std::nullopt;
}

}  // namespace VelmoraRec
