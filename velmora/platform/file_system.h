// The file-system questions the engine asks.
#pragma once

#include <cstddef>
#include <string>

namespace VelmoraNative {

// True when anything exists at the path (a narrow string in the ANSI code
// page, handed to the system as bytes): a file, a directory, a dangling
// symbolic link. A path that cannot be tested counts as nothing there.
bool EntryExists(const std::string& path);

// The longest name, in bytes, that the file system holding `directory`
// takes for one entry (pathconf's _PC_NAME_MAX); 255, the common limit,
// when the directory cannot be asked (it does not exist yet, for instance).
size_t LongestEntryName(const std::string& directory);

}  // namespace VelmoraNative
