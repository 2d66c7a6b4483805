// UTF-8 (ours, JSON's) to and from UTF-16 (the engine's host text).
#pragma once

#include <string>
#include <string_view>

namespace VelmoraScheduler {

std::u16string Utf8ToUtf16(std::string_view text);  // malformed bytes become U+FFFD
std::string Utf16ToUtf8(std::u16string_view text);  // lone surrogates become U+FFFD

}  // namespace VelmoraScheduler
