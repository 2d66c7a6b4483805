// The file-system questions the engine asks.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdio>
#include <span>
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

// writev(2) on the file's descriptor, past stdio's buffer, so that what a
// failing write left in the file is known exactly: the bytes written (maybe
// fewer than asked), or -1 with errno set.
long WriteToFile(FILE* file, std::span<const iovec> pieces);

// Cuts the file back to `bytes`; false when it cannot.
bool TruncateFile(FILE* file, size_t bytes);

// fclose; 0, or the errno of a failure. The file is closed either way.
int CloseFile(FILE* file);

// The system's text for an errno value ("No space left on device").
std::string SystemErrorText(int error);

}  // namespace VelmoraNative
