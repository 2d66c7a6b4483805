/*
 * Converts text between host and engine through the ANSI code page, cutting it at the first NUL
 * both ways.
 */
#include "velmora/host/host_text.h"

#include "velmora/platform/code_page.h"

namespace VelmoraNative {

std::string HostTextToNarrow(std::u16string_view text) {
    return Utf16ToAnsi(text.substr(0, text.find(u'\0')));
}

std::u16string NarrowToHostText(const std::string& narrow) {
    return AnsiToUtf16(std::string_view(narrow.c_str()));
}

}  // namespace VelmoraNative
