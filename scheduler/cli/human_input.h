// Durations and days the way people write them: "1h30m", "90m", "45s",
// "5400"; "mon-fri", "sat,sun", "daily", "weekdays", "weekends".
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace VelmoraScheduler {

std::optional<std::chrono::seconds> ParseHumanDuration(std::string_view text);
std::string FormatHumanDuration(std::chrono::seconds value);  // "1h30m", "45s"

// Sunday first; nothing for text that names no day.
std::optional<std::array<bool, 7>> ParseDays(std::string_view text);
std::string FormatDays(const std::array<bool, 7>& days);  // "mon-fri", "sat,sun", "once"

// "stereo", "joint", "dual", "mono" or the number 0..3.
std::optional<int> ParseMode(std::string_view text);

}  // namespace VelmoraScheduler
