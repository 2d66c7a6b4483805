// Text between the host (UTF-16) and the engine (narrow strings in the ANSI
// code page). Internal to the library.
#pragma once

#include <string>
#include <string_view>

namespace VelmoraNative {

// Host text to narrow: a NUL ends the text, as it would end the narrow string
// anyway; characters the code page lacks become its substitute character.
std::string HostTextToNarrow(std::u16string_view text);

// Narrow text up to its first NUL, decoded from the code page.
std::u16string NarrowToHostText(const std::string& narrow);

}  // namespace VelmoraNative
