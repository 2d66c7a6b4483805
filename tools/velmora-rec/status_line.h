// What the recorder tells the person on standard error while it records: a
// status line redrawn in place (only on a terminal), and a summary at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora/engine/recording_account.h>

namespace VelmoraRec {

// "m:ss" below an hour, "h:mm:ss" from there; whole seconds, rounded down.
std::string FormatDuration(double seconds);
// Decimal units: "950 B", "47.9 kB", "1.2 MB".
std::string FormatSize(uintmax_t bytes);

class StatusLine {
public:
    // Draws nothing unless standard error is a terminal.
    StatusLine();
    ~StatusLine();

    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // `target`: the length the recording stops at, if it has one.
    void Show(double elapsedSeconds, uintmax_t fileBytes, std::optional<double> target);
    // Removes the line, so that the next text starts on a clean line.
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
};

// "recorded 0:03 of audio (48.0 kB): /path" (the audio's length from the
// size of the constant-bit-rate file), then, when the run was not clean, a
// line on the silence inserted and why, and one on audio lost and writes
// that failed.
std::vector<std::string> SummaryLines(uintmax_t fileBytes, int32_t bitRateKbps, const std::string& path,
                                      const VelmoraNative::RecordingAccount& account);

}  // namespace VelmoraRec
