#include "command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace VelmoraRec {
namespace {

// The encoder's channel modes by name; their numbers are the encoder's too.
constexpr std::pair<std::string_view, int32_t> kModes[] = {{"stereo", 0}, {"joint", 1}, {"dual", 2}, {"mono", 3}};
constexpr double kHighestToneHz = 22050.0;  // half the capture rate
constexpr const char* kRecordFooter =
    "record prints the path of the file being written on standard output as soon as the recording starts. "
    "It stops after --seconds, at the end of an --input file, or on Ctrl-C (SIGINT), SIGTERM or SIGHUP, "
    "always with a complete file.";
constexpr const char* kExitFooter =
    "Exit status: 0 after a recording, 1 when the recording could not start, 2 for a usage error.";

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int32_t ParseMode(std::string_view text) {
    for (auto [name, number] : kModes)
        if (text == name) return number;
    if (auto number = ParseNumber<int32_t>(text)) return *number;
    throw CLI::ValidationError("--mode", "'" + std::string(text) + "' is not stereo, joint, dual, mono or a number");
}

VelmoraNative::HostGuid ParseDevice(std::string_view text) {
    if (auto guid = VelmoraNative::HostGuid::Parse(text)) return *guid;
    throw CLI::ValidationError("--device", "'" + std::string(text) +
                                               "' is not a device identity like "
                                               "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
}

InputChoice ParseInput(std::string_view text) {
    constexpr std::string_view kTone = "tone";
    if (!text.starts_with(kTone) || (text.size() > kTone.size() && text[kTone.size()] != ':'))
        return {InputChoice::Kind::File, std::string(text), 0.0};
    InputChoice tone{InputChoice::Kind::Tone, {}, 1000.0};
    if (text.size() > kTone.size()) {
        auto hz = ParseNumber<double>(text.substr(kTone.size() + 1));
        if (!hz || !std::isfinite(*hz) || *hz <= 0.0 || *hz >= kHighestToneHz)
            throw CLI::ValidationError("--input", "'" + std::string(text) +
                                                      "': the tone's frequency must be a number of Hz "
                                                      "above 0 and below 22050");
        tone.toneHz = *hz;
    }
    return tone;
}

std::string CheckSeconds(const std::string& text) {
    auto seconds = ParseNumber<double>(text);
    if (seconds && std::isfinite(*seconds) && *seconds > 0.0) return {};
    return "'" + text + "' is not a number of seconds above 0";
}

struct RawRecordOptions {
    std::string mode = "stereo";
    std::string device;
    std::string input;
    double seconds = 0.0;
    bool noNight = false;
};

void AddRecordOptions(CLI::App& record, RecordOptions& options, RawRecordOptions& raw) {
    record
        .add_option("--name", options.name,
                    "Reservation name: the programme's name, put where the template says %file%")
        ->type_name("TEXT")
        ->capture_default_str();
    record.add_option("--dir", options.dir, "Save location; created if missing")
        ->type_name("DIR")
        ->capture_default_str();
    record
        .add_option("--template", options.fileTemplate,
                    "File-name template: %file% is the name, yyyy mm dd the date, ww the day of the week "
                    "(日 to 土); .mp3 is added, and \" (1)\" and so on when the name is taken")
        ->type_name("TEXT")
        ->capture_default_str();
    record
        .add_option("--bitrate", options.bitRate,
                    "Bit rate in kbit/s: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320")
        ->type_name("KBPS")
        ->capture_default_str();
    record.add_option("--mode", raw.mode, "Channel mode: stereo, joint, dual or mono, or its number 0 to 3")
        ->type_name("MODE")
        ->capture_default_str();
    CLI::Option* device =
        record
            .add_option("--device", raw.device,
                        "Record from this capture device, by the identity 'velmora-rec devices' lists "
                        "(default: the system's default device)")
            ->type_name("GUID");
    record
        .add_option("--input", raw.input,
                    "Record from a sound file played in real time, or from a test tone (tone: 1000 Hz, "
                    "tone:HZ: that frequency), instead of a capture device; ./tone for a file named tone")
        ->type_name("FILE|tone[:HZ]")
        ->excludes(device);
    record.add_flag("--fast", options.fast,
                    "With --input FILE: take the file as fast as the engine encodes it, not in real time");
    record
        .add_option("--seconds", raw.seconds,
                    "Stop after N seconds, a decimal number above 0 (default: record until interrupted, "
                    "or to the end of an --input file)")
        ->type_name("N")
        ->check(CLI::Validator(CheckSeconds, ""));
    record.add_flag("--no-night", raw.noNight,
                    "Clear the night-programme flag: a recording started before 05:00 is then dated "
                    "today, not yesterday (default: set)");
    record.add_flag("--trace", options.trace, "Show the engine's trace lines on standard error");
    record.footer(std::string(kRecordFooter) + "\n\n" + kExitFooter);
}

// The options that CLI11 cannot check alone, read into `options`.
void FinishRecordOptions(const CLI::App& record, const RawRecordOptions& raw, RecordOptions& options) {
    options.mode = ParseMode(raw.mode);
    if (record.count("--device") > 0) options.device = ParseDevice(raw.device);
    if (record.count("--input") > 0) options.input = ParseInput(raw.input);
    if (record.count("--seconds") > 0) options.seconds = raw.seconds;
    options.night = !raw.noNight;
    if (options.fast && options.input.kind != InputChoice::Kind::File)
        throw CLI::ValidationError("--fast", "needs --input FILE");
}

}  // namespace

std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app("Velmora's recorder: records a capture device, a sound file or a test tone to MP3.", "velmora-rec");
    app.require_subcommand(1);

    CommandLine result;
    RawRecordOptions raw;
    CLI::App* devices = app.add_subcommand(
        "devices", "List the capture devices, one a line: identity, a tab, description; the default device first");
    CLI::App* record = app.add_subcommand("record", "Record to an MP3 file until stopped");
    AddRecordOptions(*record, result.record, raw);
    // After the commands, which would take it over.
    app.footer(std::string(kRecordFooter) + "\n\n" + kExitFooter);
    // The program's own --help shows every command's options too.
    app.set_help_flag();
    app.set_help_all_flag("-h,--help", "Print this help message and exit");

    try {
        app.parse(argc, argv);
        if (devices->parsed()) {
            result.command = Command::Devices;
        } else {
            result.command = Command::Record;
            FinishRecordOptions(*record, raw, result.record);
        }
    } catch (const CLI::ParseError& error) {
        int status = app.exit(error);
        return status == 0 ? 0 : kExitUsage;
    }
    return result;
}

}  // namespace VelmoraRec
