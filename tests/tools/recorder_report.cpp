/*
 * Picks facts out of the recorder's captured standard error by matching fixed wording. Two
 * functions select whole lines by their prefix, and the number readers then take figures from the
 * text beside a known phrase. SilenceLine builds on both: it finds its line through SummaryLine
 * and consumes it from left to right, so wording it does not know gives nothing instead of a
 * half-filled result. No state is kept between calls.
 */
#include "recorder_report.h"

#include <cctype>
#include <cstdlib>

#include "installed_recorder.h"

namespace VelmoraTest {
namespace {

constexpr std::string_view kPrefix = "velmora-rec: ";

// "1:02.5" or "1:02:03.5" in seconds.
double Duration(const std::string& text) {
    // Each colon promotes what was read so far by a factor of 60: "1:02:03.5" goes 1, 62, then 62
    // * 60 + 3.5 = 3723.5. Text without a number makes std::stod throw.
    double seconds = 0;
    size_t from = 0;
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        seconds = seconds * 60 + std::stod(text.substr(from, colon - from));
    return seconds * 60 + std::stod(text.substr(from));
}

}  // namespace

std::vector<std::string> EventTexts(const std::string& err, std::string_view token) {
    // The closing ": " makes the token match whole, so "file-close" would not pick up
    // "file-close-failed" lines.
    const std::string head = std::string(kPrefix) + std::string(token) + ": ";
    std::vector<std::string> texts;
    for (const auto& line : Lines(err))
        if (line.starts_with(head)) texts.push_back(line.substr(head.size()));
    return texts;
}

std::optional<double> NumberAfter(const std::string& text, std::string_view before) {
    const size_t at = text.find(before);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + before.size();
    // strtod alone would skip blanks and accept a sign or "inf"; the number must start right here
    // with a digit.
    if (from >= text.size() || !std::isdigit(static_cast<unsigned char>(text[from]))) return std::nullopt;
    return std::strtod(text.c_str() + from, nullptr);
}

std::optional<double> NumberBefore(const std::string& text, std::string_view after) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return std::nullopt;
    size_t from = at;
    while (from > 0 && (std::isdigit(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '.')) --from;
    if (from == at) return std::nullopt;
    return std::strtod(text.c_str() + from, nullptr);
}

size_t Occurrences(const std::string& err, std::string_view text) {
    size_t count = 0;
    // Steps over each match, so overlapping ones count once; `text` must not be empty, or the
    // search would never advance.
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + text.size())) ++count;
    return count;
}

std::optional<std::string> SummaryLine(const std::string& err, std::string_view start) {
    const std::string head = std::string(kPrefix) + std::string(start);
    for (const auto& line : Lines(err))
        if (line.starts_with(head)) return line.substr(kPrefix.size());
    return std::nullopt;
}

std::optional<SilenceSummary> SilenceLine(const std::string& err) {
    const auto line = SummaryLine(err, "silence inserted: ");
    if (!line) return std::nullopt;
    std::string rest = line->substr(std::string_view("silence inserted: ").size());
    SilenceSummary summary;
    // The total ends at the blank before "(" or at the ";" before the device counts, whichever
    // comes first.
    const size_t totalEnd = rest.find_first_of(" ;");
    summary.total = Duration(rest.substr(0, totalEnd));
    rest = totalEnd == std::string::npos ? std::string() : rest.substr(totalEnd);
    // Each cause: "m:ss.t for a lost device", joined by ", ".
    if (rest.starts_with(" (")) {
        const size_t close = rest.find(')');
        if (close == std::string::npos) return std::nullopt;
        const std::string causes = rest.substr(2, close - 2);
        rest = rest.substr(close + 1);
        for (size_t from = 0; from < causes.size();) {
            size_t end = causes.find(", ", from);
            if (end == std::string::npos) end = causes.size();
            const std::string cause = causes.substr(from, end - from);
            // Skips the ", "; after the last cause this lies past the end and stops the loop.
            from = end + 2;
            const size_t space = cause.find(" for ");
            if (space == std::string::npos) return std::nullopt;
            const double seconds = Duration(cause.substr(0, space));
            const std::string why = cause.substr(space + 5);
            if (why == "a lost device")
                summary.lostDevice = seconds;
            else if (why == "a stalled device")
                summary.stalledDevice = seconds;
            else if (why == "audio an overrun destroyed")
                summary.overrun = seconds;
            else
                return std::nullopt;  // a cause the line should not give
        }
    }
    if (rest.starts_with("; device lost ")) {
        const auto losses = NumberAfter(rest, "; device lost ");
        // The wording follows the count: "1 time, back" but "2 times, back".
        const auto recoveries = NumberAfter(rest, " time, back ") ? NumberAfter(rest, " time, back ")
                                                                   : NumberAfter(rest, " times, back ");
        if (!losses || !recoveries) return std::nullopt;
        summary.deviceLosses = static_cast<int>(*losses);
        summary.deviceRecoveries = static_cast<int>(*recoveries);
        rest.clear();
    }
    // Anything left over is wording not parsed above, so the whole line is refused.
    if (!rest.empty()) return std::nullopt;
    return summary;
}

}  // namespace VelmoraTest
