// The command line: which command runs, with what options. Parsing prints
// help and usage errors itself.
#pragma once

#include <velmora/host/host_guid.h>
#include <velmora/host/platform_hooks.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace VelmoraRec {

struct InputChoice {
    enum class Kind { Device, File, Tone };
    Kind kind = Kind::Device;
    std::string path;                  // File: a sound file, a named pipe, or "-" for standard input
    VelmoraNative::RawAudioFormat raw; // File: headerless samples (--input-format)
    double toneHz = 1000.0;            // Tone
};

struct RecordOptions {
    std::string name = "recording";
    std::string dir = ".";
    std::string fileTemplate = "%file%_yyyymmdd";
    int32_t bitRate = 128;
    int32_t mode = 0;
    // The identity, or the system's name of the device; none: the default.
    std::optional<std::string> device;
    InputChoice input;
    bool fast = false;
    std::optional<double> seconds;  // none: until stopped or the input ends
    bool night = true;
    bool trace = false;
};

enum class Command { Devices, Record };

struct CommandLine {
    Command command = Command::Devices;
    RecordOptions record;
};

// Exit statuses.
inline constexpr int kExitRecorded = 0;    // a complete recording
inline constexpr int kExitNotStarted = 1;  // the recording could not start
inline constexpr int kExitUsage = 2;       // a usage error
inline constexpr int kExitIncomplete = 3;  // recorded, but with inserted silence, lost audio or failed writes

// The longest --seconds taken: about 31 years, far inside what the clock's
// durations hold.
inline constexpr double kLongestSeconds = 1e9;

// The bit rates the encoder takes, in kbit/s.
inline constexpr int32_t kBitRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// The command to run, or the exit status when parsing ended the program
// (0 after help or the version, kExitUsage after a usage error, its text on
// stderr).
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv);

// A usage error found after parsing (the save location): the message on
// standard error as CLI11 words its own. Returns kExitUsage.
int UsageError(const std::string& message);

}  // namespace VelmoraRec
