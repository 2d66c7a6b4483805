/*
 * Turns times, byte counts and the engine's account into text for a person. The live line and the
 * closing summary go through the same two formatters, so lengths and sizes look alike in both. The
 * line on the terminal is governed by two flags, one fixed at construction and one that says
 * whether there is text to erase. The summary prints nothing itself: it returns finished strings
 * and leaves the output to its caller.
 */
#include "status_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VelmoraRec {

std::string FormatDuration(double seconds) {
    // A negative time counts as zero, and a part second is cut off: 59.9 gives 0:59.
    auto total = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    // 3725 s gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, so 1:02:05.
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
    // The bound on `unit` keeps the index inside the table, so beyond the last unit the number
    // just grows. 1,234,567 bytes become 1234.567, then 1.234567, printed as 1.2 MB.
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

StatusLine::StatusLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

// WaitForEnd holds its StatusLine as a local, so each way out of it wipes the line before the next
// message is printed.
StatusLine::~StatusLine() { Clear(); }

void StatusLine::Show(double elapsedSeconds, uintmax_t fileBytes, std::optional<double> target) {
    if (!enabled_) return;
    std::string line = "\rrecording " + FormatDuration(elapsedSeconds);
    if (target) line += " of " + FormatDuration(*target);
    // The carriage return at the front and the missing newline keep the text on one row; the
    // closing escape erases to the end of the row, or a shorter text would leave the tail of a
    // longer one.
    line += "  " + FormatSize(fileBytes) + "  Ctrl-C to stop\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void StatusLine::Clear() {
    // `shown_` is set only past the terminal check in Show, so this also keeps escape codes out of
    // a redirected stream and makes a second call harmless.
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

namespace {

std::string Times(uint64_t count) { return std::to_string(count) + (count == 1 ? " time" : " times"); }

// "0:10.5": to the nearest tenth, as inserted silence is often short (and
// the event lines give it to hundredths: 3.47 s is 0:03.5, not 0:03.4).
std::string FormatShortDuration(double seconds) {
    // Rounded before it is split, so that a carry reaches the seconds and minutes: 59.96 s is 600
    // tenths, shown as 1:00.0.
    const long long tenths = std::llround(std::max(seconds, 0.0) * 10);
    return FormatDuration(static_cast<double>(tenths / 10)) + "." + std::to_string(tenths % 10);
}

// The file is MPEG-1 Layer III at 44.1 kHz: 1152 samples a frame.
double DroppedSeconds(uint64_t frames) { return static_cast<double>(frames) * 1152.0 / 44100.0; }

}  // namespace

std::vector<std::string> SummaryLines(uintmax_t fileBytes, int32_t bitRateKbps, const std::string& path,
                                      const VelmoraNative::RecordingAccount& account) {
    // 48,000 bytes at 128 kbps are 384,000 bits over 128,000 a second, so 3 s. A rate of zero or
    // less gives 0 instead of a division by zero.
    double seconds = bitRateKbps > 0 ? static_cast<double>(fileBytes) * 8.0 / (bitRateKbps * 1000.0) : 0.0;
    std::vector<std::string> lines{"recorded " + FormatDuration(seconds) + " of audio (" + FormatSize(fileBytes) +
                                   "): " + path};
    if (account.secondsSilenceInserted > 0) {
        std::string why;
        // Causes that added no silence are left out, and the comma comes only before the second
        // and later ones.
        auto add = [&why](double part, const char* cause) {
            if (part > 0) why += (why.empty() ? "" : ", ") + FormatShortDuration(part) + " " + cause;
        };
        add(account.silenceForDeviceLoss, "for a lost device");
        add(account.silenceForStall, "for a stalled device");
        add(account.silenceForOverrun, "for audio an overrun destroyed");
        std::string line = "silence inserted: " + FormatShortDuration(account.secondsSilenceInserted) +
                           (why.empty() ? std::string() : " (" + why + ")");
        // An overrun alone loses no device: no count of losses to puzzle over.
        if (account.deviceLosses > 0 || account.deviceRecoveries > 0)
            line += "; device lost " + Times(account.deviceLosses) + ", back " + Times(account.deviceRecoveries);
        lines.push_back(std::move(line));
    }
    std::string problems;
    auto problem = [&problems](bool happened, const std::string& text) {
        if (happened) problems += (problems.empty() ? "" : "; ") + text;
    };
    problem(account.bytesLostToOverruns > 0, std::to_string(account.bytesLostToOverruns) + " bytes lost to overruns");
    problem(account.writeFailures > 0, "writing failed " + Times(account.writeFailures));
    // 100 dropped frames are 115,200 samples, about 2.6 s.
    problem(account.framesDropped > 0, std::to_string(account.framesDropped) + " MP3 frames dropped (" +
                                           FormatShortDuration(DroppedSeconds(account.framesDropped)) +
                                           " of audio missing from the file) while the file took no data");
    // When the disk takes the end late, Record sets `fileComplete` but leaves `fileStillWriting`
    // as it was, so neither text is added then.
    if (account.fileStillWriting)
        problem(!account.fileComplete, "the disk did not take the end of the recording: the file is not complete");
    else
        problem(!account.fileComplete, "the file could not be closed properly and may be incomplete");
    // Inserted silence alone does not bring this line; it has its own above.
    if (!problems.empty()) lines.push_back("not a clean recording: " + problems);
    return lines;
}

}  // namespace VelmoraRec
