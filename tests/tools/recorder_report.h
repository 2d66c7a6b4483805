// What velmora-rec says on standard error about a run, read back the way a
// script would: the event lines (`velmora-rec: TOKEN: text`) and the
// summary's numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraTest {

// The text of each `velmora-rec: TOKEN: text` line, in order.
std::vector<std::string> EventTexts(const std::string& err, std::string_view token);

// The decimal number right after `before` in `text`; nothing when absent.
std::optional<double> NumberAfter(const std::string& text, std::string_view before);

// The decimal number right before `after` in `text`; nothing when absent.
std::optional<double> NumberBefore(const std::string& text, std::string_view after);

// How many times `text` occurs in `err`.
size_t Occurrences(const std::string& err, std::string_view text);

// The summary's line "silence inserted: m:ss.t (m:ss.t for …, …)[; device
// lost N times, back M times]", each duration in seconds (to tenths).
struct SilenceSummary {
    double total = 0;
    double lostDevice = 0;
    double stalledDevice = 0;
    double overrun = 0;
    std::optional<int> deviceLosses;  // when the line counts them
    std::optional<int> deviceRecoveries;
};
std::optional<SilenceSummary> SilenceLine(const std::string& err);

// The line that begins "velmora-rec: " + `start`, without that prefix.
std::optional<std::string> SummaryLine(const std::string& err, std::string_view start);

}  // namespace VelmoraTest
