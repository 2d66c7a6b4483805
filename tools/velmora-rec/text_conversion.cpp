/*
 * Converts between the locale's character set, UTF-16 and UTF-8 with the engine's own converters;
 * Utf8ToLocale goes by way of UTF-32.
 */
#include "text_conversion.h"

#include <velmora/host/platform_hooks.h>

namespace VelmoraRec {

std::u16string LocaleToHost(std::string_view text) { return VelmoraNative::AnsiToUtf16(text); }

std::string HostToLocale(std::u16string_view text) { return VelmoraNative::Utf16ToAnsi(text); }

std::string Utf8ToLocale(std::string_view text) {
    return VelmoraNative::UnicodeToAnsi(VelmoraNative::Utf8ToUtf32(text));
}

}  // namespace VelmoraRec
