// The command line: which command runs, with what options. Parsing prints
// help and usage errors itself.
#pragma once

#include <velmora/host/host_guid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace VelmoraRec {

struct InputChoice {
    enum class Kind { Device, File, Tone };
    Kind kind = Kind::Device;
    std::string path;        // File
    double toneHz = 1000.0;  // Tone
};

struct RecordOptions {
    std::string name = "recording";
    std::string dir = ".";
    std::string fileTemplate = "%file%_yyyymmdd";
    int32_t bitRate = 128;
    int32_t mode = 0;
    std::optional<VelmoraNative::HostGuid> device;  // none: the system's default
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

// Exit status when the program ends at parsing.
inline constexpr int kExitUsage = 2;

// The command to run, or the exit status when parsing ended the program
// (0 after help, kExitUsage after a usage error, its text on stderr).
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv);

}  // namespace VelmoraRec
