// The tool's text is in the locale's character set (command line, standard
// output and error), the engine's ANSI code page, which follows the locale:
// a path printed is the engine's own bytes, so it names the file on disk.
// The host interface takes UTF-16; the engine's texts for a person (boxes,
// events) are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace VelmoraRec {

std::u16string LocaleToHost(std::string_view text);
std::string HostToLocale(std::u16string_view text);
std::string Utf8ToLocale(std::string_view text);

}  // namespace VelmoraRec
