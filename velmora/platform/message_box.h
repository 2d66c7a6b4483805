// Error boxes. A library on Linux cannot assume a desktop, so the box is a
// call to a handler the host installs; by default the text goes to standard
// error and the call returns at once, as if the user had pressed OK.
#pragma once

#include <functional>
#include <string_view>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

inline constexpr unsigned MB_OK = 0;
inline constexpr int IDOK = 1;

// Shows `text` (UTF-8: the library's texts for the user are held in UTF-8,
// whatever the ANSI code page) with an OK button. `caption` null means the
// default title. Blocks for as long as the installed handler blocks.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);

// Receives each box's text in UTF-8. Called on the thread that shows the box,
// possibly from several threads at once. An empty handler restores the default.
using MessageBoxHandler = std::function<void(std::string_view text)>;
VELMORA_API void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace VelmoraNative
