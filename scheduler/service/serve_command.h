// `velmora-scheduler serve`: the service itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VelmoraScheduler {

struct ServeOptions {
    std::string listen = "127.0.0.1:8431";
    std::optional<std::filesystem::path> stateDir;
    std::vector<std::filesystem::path> roots;
    std::optional<std::filesystem::path> webDir;
    int retrySeconds = 10;  // between start attempts of a recording that could not start
};

// Runs until SIGTERM, SIGINT or SIGHUP; the exit status.
int Serve(const ServeOptions& options);

}  // namespace VelmoraScheduler
