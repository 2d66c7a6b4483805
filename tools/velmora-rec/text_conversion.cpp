#include "text_conversion.h"

#include <velmora/host/platform_hooks.h>

namespace VelmoraRec {

// Through UTF-32 with the library's exact converters: invalid sequences
// become U+FFFD instead of being dropped.
std::u16string Utf8ToHost(std::string_view text) {
    return VelmoraNative::Utf32ToUtf16(VelmoraNative::Utf8ToUtf32(text));
}

std::string HostToUtf8(std::u16string_view text) {
    return VelmoraNative::Utf32ToUtf8(VelmoraNative::Utf16ToUtf32(text));
}

}  // namespace VelmoraRec
