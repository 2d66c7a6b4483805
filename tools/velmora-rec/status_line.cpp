#include "status_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace VelmoraRec {

std::string FormatDuration(double seconds) {
    auto total = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

std::string FormatSize(uintmax_t bytes) {
    constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

StatusLine::StatusLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine() { Clear(); }

void StatusLine::Show(double elapsedSeconds, uintmax_t fileBytes, std::optional<double> target) {
    if (!enabled_) return;
    std::string line = "\rrecording " + FormatDuration(elapsedSeconds);
    if (target) line += " of " + FormatDuration(*target);
    line += "  " + FormatSize(fileBytes) + "  Ctrl-C to stop\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void StatusLine::Clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

std::string Summary(uintmax_t fileBytes, int32_t bitRateKbps, const std::string& path) {
    double seconds = bitRateKbps > 0 ? static_cast<double>(fileBytes) * 8.0 / (bitRateKbps * 1000.0) : 0.0;
    return "recorded " + FormatDuration(seconds) + " of audio (" + FormatSize(fileBytes) + "): " + path;
}

}  // namespace VelmoraRec
