// The system's ANSI code page: the character set of the engine's narrow
// strings (names, paths, descriptions, templates). Conversions go through
// glibc's iconv.
#pragma once

#include <string>
#include <string_view>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

// Sets the code page by its iconv name ("CP932" for Shift_JIS, "UTF-8", …).
// An empty name (the default) follows the process locale's character set,
// and UTF-8 when the locale is C/POSIX. Shift_JIS, named so or by the
// locale, is taken as CP932, where 0x5C and 0x7E are '\' and '~' (in
// glibc's SHIFT_JIS they are the yen sign and the overline). Returns false,
// changing nothing, when iconv does not know the name.
VELMORA_API bool SetAnsiCodePage(std::string_view charset);

// The iconv name of the code page in effect.
VELMORA_API std::string AnsiCodePage();

// Narrow text in the code page to Unicode. Bytes that do not decode become
// the code page's substitute character.
VELMORA_API std::u32string AnsiToUnicode(std::string_view narrow);

// Unicode to the code page. Characters the code page lacks (and lone
// surrogates) become its substitute character.
VELMORA_API std::string UnicodeToAnsi(std::u32string_view text);

// The same through UTF-16, the host's text form. A lone surrogate in UTF-16
// input stands for a character no code page has.
VELMORA_API std::u16string AnsiToUtf16(std::string_view narrow);
VELMORA_API std::string Utf16ToAnsi(std::u16string_view text);
// UTF-8 (what the sound libraries report) to the code page.
VELMORA_API std::string Utf8ToAnsi(std::string_view text);

// Exact conversions between the Unicode forms. Invalid input units become
// U+FFFD.
VELMORA_API std::u32string Utf16ToUtf32(std::u16string_view text);
VELMORA_API std::u16string Utf32ToUtf16(std::u32string_view text);
VELMORA_API std::string Utf32ToUtf8(std::u32string_view text);
VELMORA_API std::u32string Utf8ToUtf32(std::string_view text);

}  // namespace VelmoraNative
