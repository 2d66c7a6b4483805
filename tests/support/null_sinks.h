// Null sinks on the PulseAudio server the environment names (or `server`),
// loaded and unloaded through pactl, as a user's device comes and goes: a
// sink can be unloaded and loaded again under the same name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace VelmoraTest {

// The module's index, from `pactl load-module`; 0 when pactl refused.
inline uint32_t LoadNullSink(const std::string& server, const std::string& sink) {
    std::string command = "pactl " + (server.empty() ? std::string() : "-s " + server + " ") +
                          "load-module module-null-sink sink_name=" + sink +
                          " sink_properties=device.description=" + sink + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return 0;
    unsigned index = 0;
    int got = std::fscanf(out, "%u", &index);
    pclose(out);
    return got == 1 ? index : 0;
}

// True when pactl unloaded it.
inline bool UnloadModule(const std::string& server, uint32_t module) {
    std::string command = "pactl " + (server.empty() ? std::string() : "-s " + server + " ") + "unload-module " +
                          std::to_string(module) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace VelmoraTest
