// The tool's text is UTF-8 (command line, standard output); the host
// interface takes UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace VelmoraRec {

std::u16string Utf8ToHost(std::string_view text);
std::string HostToUtf8(std::u16string_view text);

}  // namespace VelmoraRec
