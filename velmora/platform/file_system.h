// The file-system questions the engine asks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace VelmoraNative {

// True when something other than a directory exists at the path (a narrow
// string in the ANSI code page, handed to the system as bytes). A path that
// cannot be tested counts as no file.
bool FileExists(const std::string& path);

// write(2) on the file's descriptor, past stdio's buffer, so that what a
// failing write left in the file is known exactly: the bytes written (maybe
// fewer than asked), or -1 with errno set.
long WriteToFile(FILE* file, const void* data, size_t bytes);

// Cuts the file back to `bytes`; false when it cannot.
bool TruncateFile(FILE* file, size_t bytes);

// fclose; 0, or the errno of a failure. The file is closed either way.
int CloseFile(FILE* file);

// The system's text for an errno value ("No space left on device").
std::string SystemErrorText(int error);

}  // namespace VelmoraNative
