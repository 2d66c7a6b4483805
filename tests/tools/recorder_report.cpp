#include "recorder_report.h"

#include <regex>

#include "installed_recorder.h"

namespace VelmoraTest {
namespace {

constexpr std::string_view kPrefix = "velmora-rec: ";

// "1:02.5" or "1:02:03.5" in seconds.
double Duration(const std::string& text) {
    double seconds = 0;
    size_t from = 0;
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        seconds = seconds * 60 + std::stod(text.substr(from, colon - from));
    return seconds * 60 + std::stod(text.substr(from));
}

}  // namespace

std::vector<std::string> EventTexts(const std::string& err, std::string_view token) {
    const std::string head = std::string(kPrefix) + std::string(token) + ": ";
    std::vector<std::string> texts;
    for (const auto& line : Lines(err))
        if (line.starts_with(head)) texts.push_back(line.substr(head.size()));
    return texts;
}

std::optional<double> NumberAfter(const std::string& text, std::string_view before) {
    const size_t at = text.find(before);
    if (at == std::string::npos) return std::nullopt;
    std::smatch number;
    const std::string rest = text.substr(at + before.size());
    if (!std::regex_search(rest, number, std::regex("^[0-9]+(\\.[0-9]+)?"))) return std::nullopt;
    return std::stod(number.str());
}

size_t Occurrences(const std::string& err, std::string_view text) {
    size_t count = 0;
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
    static const std::regex shape(
        "^silence inserted: ([0-9:.]+)(?: \\(([^)]*)\\))?(?:; device lost ([0-9]+) times?, back ([0-9]+) times?)?$");
    std::smatch parts;
    if (!std::regex_match(*line, parts, shape)) return std::nullopt;
    SilenceSummary summary;
    summary.total = Duration(parts[1].str());
    if (parts[3].matched) summary.deviceLosses = std::stoi(parts[3].str());
    if (parts[4].matched) summary.deviceRecoveries = std::stoi(parts[4].str());
    // Each cause: "m:ss.t for a lost device", joined by ", ".
    static const std::regex cause("([0-9:.]+) for ([^,]+)");
    const std::string causes = parts[2].str();
    for (std::sregex_iterator it(causes.begin(), causes.end(), cause), end; it != end; ++it) {
        const double seconds = Duration((*it)[1].str());
        const std::string why = (*it)[2].str();
        if (why == "a lost device")
            summary.lostDevice = seconds;
        else if (why == "a stalled device")
            summary.stalledDevice = seconds;
        else if (why == "audio an overrun destroyed")
            summary.overrun = seconds;
        else
            return std::nullopt;  // a cause the line should not give
    }
    return summary;
}

}  // namespace VelmoraTest
