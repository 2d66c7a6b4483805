// Where the service keeps its state and finds its web page.
#pragma once

#include <filesystem>
#include <string>

namespace VelmoraScheduler {

// $XDG_STATE_HOME/velmora, else ~/.local/state/velmora.
std::filesystem::path DefaultStateDir();
// share/velmora/web beside the installed program's bin/.
std::filesystem::path InstalledWebDir();
// The API token in `file`: read, or made (random, mode 0600) at first start.
std::string LoadOrCreateToken(const std::filesystem::path& file);

}  // namespace VelmoraScheduler
