// What a PulseAudio server offers for recording: its sources, monitors of
// its sinks included, and which one is its default. Each call holds the
// link's lock while it waits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmora/platform/pulse/pulse_link.h"

namespace VelmoraNative {

struct PulseSource {
    std::string name;         // stable: "alsa_input.pci-….analog-stereo", "<sink>.monitor"
    std::string description;  // UTF-8
    bool monitor = false;     // the monitor of a sink
};

// Nothing when the server did not answer in time.
std::optional<std::vector<PulseSource>> ListSources(const PulseLink& link, PulseLink::Clock::time_point deadline);
std::optional<std::string> DefaultSourceName(const PulseLink& link, PulseLink::Clock::time_point deadline);

}  // namespace VelmoraNative
