// The file-system questions the engine asks.
#pragma once

#include <string>

namespace VelmoraNative {

// True when something other than a directory exists at the path (a narrow
// string in the ANSI code page, handed to the system as bytes). A path that
// cannot be tested counts as no file.
bool FileExists(const std::string& path);

}  // namespace VelmoraNative
