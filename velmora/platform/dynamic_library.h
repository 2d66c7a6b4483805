// Loading a library at run time. LoadLibraryA("X.dll") loads libX.so through
// the dynamic loader's usual search (LD_LIBRARY_PATH, the cache, the default
// directories), then from the directory that holds the Velmora library.
#pragma once

namespace VelmoraNative {

struct LoadedLibrary;
using HMODULE = LoadedLibrary*;
using FARPROC = void (*)();

// Null when the library cannot be loaded.
HMODULE LoadLibraryA(const char* name);
// Null when the library has no such symbol.
FARPROC GetProcAddress(HMODULE module, const char* name);
// True when the library was unloaded.
bool FreeLibrary(HMODULE module);

}  // namespace VelmoraNative
