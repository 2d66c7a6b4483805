/*
 * Turns the program's arguments into a CommandLine, or into an exit status when there is nothing
 * to run. CLI11 first stores the values, some straight into RecordOptions and the rest into
 * RawRecordOptions, while the Check functions refuse bad text. FinishRecordOptions then converts
 * the raw values with the Parse functions and tests combinations of options. Both stages report a
 * failure as a CLI::ParseError, which one handler in ParseCommandLine turns into a message and a
 * status.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

namespace VelmoraRec {
namespace {

using VelmoraNative::RawSample;

// The encoder's channel modes by name; their numbers are the encoder's too.
constexpr std::pair<std::string_view, int32_t> kModes[] = {{"stereo", 0}, {"joint", 1}, {"dual", 2}, {"mono", 3}};
// ParseRawFormat uses this table both to match names, case included, and to list them in its
// message. The help text of --input-format spells them out separately and has to be kept in step.
constexpr std::pair<std::string_view, RawSample> kRawSamples[] = {
    {"u8", RawSample::U8},       {"s8", RawSample::S8},       {"s16le", RawSample::S16LE}, {"s16be", RawSample::S16BE},
    {"s24le", RawSample::S24LE}, {"s32le", RawSample::S32LE}, {"f32le", RawSample::F32LE}};
// This limit and the next are repeated as plain numbers in ParseRawFormat's message.
constexpr uint32_t kHighestRawRate = 768000;
constexpr uint16_t kMostRawChannels = 8;
constexpr double kHighestToneHz = 22050.0;  // half the capture rate
constexpr const char* kRecordFooter =
    "record prints the path of the file being written on standard output as soon as the recording starts. "
    "It stops after --seconds, at the end of an --input file or stream, or on Ctrl-C (SIGINT), SIGTERM or "
    "SIGHUP, always with a complete file; a second signal while it finishes is ignored. A disk that has not "
    "taken the end of the file within 2 s of the stop (frozen, a hung NAS or USB disk) is waited for, without "
    "a time limit, until it takes it or fails; a signal then gives up, the file without its end. Each engine "
    "event (a device lost or back, audio lost, writing failing) is one line on standard error as it happens.";
constexpr const char* kExitFooter =
    "Exit status: 0 after a complete recording (also one the disk took late); 1 when the recording could not start; 2 for a usage error; "
    "3 when the recording finished but holds inserted silence (a lost device, an overrun) or lost audio, "
    "or writing the file failed (also when its end was given up waiting for the disk).";

// The whole text has to be the number: "", " 12", "+12" and "12x" all give nullopt, as does a
// value too large for Number. An unsigned Number also refuses "-1" instead of wrapping it. For a
// double, from_chars accepts "inf" and "nan", so callers have to rule those out.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string BitRateList() {
    std::string list;
    for (int32_t rate : kBitRates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

// Takes the name or the number, so "joint" and "1" both give 1, while "4" and "-1" are refused. It
// runs after CLI11's own parse and therefore throws, where the Check functions return their
// message.
int32_t ParseMode(std::string_view text) {
    for (auto [name, number] : kModes)
        if (text == name) return number;
    if (auto number = ParseNumber<int32_t>(text); number && *number >= 0 && *number <= 3) return *number;
    throw CLI::ValidationError("--mode", "'" + std::string(text) +
                                             "' is not a channel mode; allowed: stereo, joint, dual, mono, "
                                             "or 0 to 3");
}

// As CLI11 expects of a validator, an empty result accepts the text and anything else is the error
// message. Only whole numbers pass, so "128.0" is refused.
std::string CheckBitRate(const std::string& text) {
    auto rate = ParseNumber<int32_t>(text);
    if (rate && std::find(std::begin(kBitRates), std::end(kBitRates), *rate) != std::end(kBitRates)) return {};
    return "'" + text + "' is not a bit rate the encoder takes; allowed (kbit/s): " + BitRateList();
}

// "tone" gives 1000 Hz and "tone:440" gives 440 Hz. "tones.wav" is a file because no colon follows
// the word, and "./tone" because it does not begin with it. Once the text begins with "tone:", it
// is never taken as a file: a bad or absent number is an error.
InputChoice ParseInput(std::string_view text) {
    constexpr std::string_view kTone = "tone";
    if (!text.starts_with(kTone) || (text.size() > kTone.size() && text[kTone.size()] != ':'))
        return {InputChoice::Kind::File, std::string(text), {}, 0.0};
    InputChoice tone{InputChoice::Kind::Tone, {}, {}, 1000.0};
    if (text.size() > kTone.size()) {
        auto hz = ParseNumber<double>(text.substr(kTone.size() + 1));
        // The isfinite test is needed for "nan", which would pass both range comparisons because
        // each of them is false for it.
        if (!hz || !std::isfinite(*hz) || *hz <= 0.0 || *hz >= kHighestToneHz)
            throw CLI::ValidationError("--input", "'" + std::string(text) +
                                                      "': the tone's frequency must be a number of Hz "
                                                      "above 0 and below 22050");
        tone.toneHz = *hz;
    }
    return tone;
}

// For "s16le:44100:2" the colons are at 5 and 11, so the parts are "s16le", the five characters
// from 6, and "2" from 12. A third colon stays in the last part, which then fails as a number.
VelmoraNative::RawAudioFormat ParseRawFormat(std::string_view text) {
    // It always throws; the return type is there so that `return fail();` fits the function.
    auto fail = [&]() -> VelmoraNative::RawAudioFormat {
        std::string samples;
        for (auto [name, sample] : kRawSamples) samples += (samples.empty() ? "" : ", ") + std::string(name);
        throw CLI::ValidationError("--input-format", "'" + std::string(text) +
                                                         "' is not SAMPLE:RATE:CHANNELS; SAMPLE is one of " +
                                                         samples + ", RATE 1 to 768000 Hz, CHANNELS 1 to 8");
    };
    // Without a first colon `second` becomes npos as well, so the one test below covers both.
    size_t first = text.find(':'), second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return fail();
    // The check below reads RawSample::None as "no name matched", which relies on a new
    // RawAudioFormat starting with that value.
    VelmoraNative::RawAudioFormat format;
    for (auto [name, sample] : kRawSamples)
        if (text.substr(0, first) == name) format.sample = sample;
    auto rate = ParseNumber<uint32_t>(text.substr(first + 1, second - first - 1));
    auto channels = ParseNumber<uint16_t>(text.substr(second + 1));
    if (format.sample == RawSample::None || !rate || *rate == 0 || *rate > kHighestRawRate || !channels ||
        *channels == 0 || *channels > kMostRawChannels)
        return fail();
    format.rate = *rate;
    format.channels = *channels;
    return format;
}

// Checks the text only; CLI11 converts it into raw.seconds on its own. "0", "inf" and "nan" are
// refused, and "0.5" passes.
std::string CheckSeconds(const std::string& text) {
    auto seconds = ParseNumber<double>(text);
    if (seconds && std::isfinite(*seconds) && *seconds > 0.0 && *seconds <= kLongestSeconds) return {};
    return "'" + text + "' is not a number of seconds above 0 and at most 1000000000";
}

// Catches only the empty text, as from --dir "$UNSET"; it does not look at whether the folder
// exists.
std::string CheckDirectory(const std::string& text) {
    return text.empty() ? "the save location is empty (an unset variable?); give a folder, '.' for this one"
                        : std::string();
}

// Values that need converting, or that count only when the option was given. The default mode goes
// through ParseMode like a typed one, so it must be a name that function knows.
struct RawRecordOptions {
    std::string mode = "stereo";
    std::string device;
    std::string input;
    std::string inputFormat;
    double seconds = 0.0;
    bool noNight = false;
};

// CLI11 keeps references to the fields of `options` and `raw` and writes through them during the
// parse, so both must outlive it. The defaults shown in the help are read from the fields here and
// must be set before this call.
void AddRecordOptions(CLI::App& record, RecordOptions& options, RawRecordOptions& raw) {
    record
        .add_option("--name", options.name,
                    "Reservation name: the programme's name, put where the template says %file%; control "
                    "characters and '/' become '_', and a name too long for the file system is shortened")
        ->type_name("TEXT")
        ->capture_default_str();
    record.add_option("--dir", options.dir, "Save location; created if missing; must be writable")
        ->type_name("DIR")
        ->capture_default_str()
        ->check(CLI::Validator(CheckDirectory, ""));
    record
        .add_option("--template", options.fileTemplate,
                    "File-name template: %file% is the name, yyyy mm dd the date, ww the day of the week "
                    "(日 to 土); .mp3 is added, and \" (1)\" and so on when the name is taken")
        ->type_name("TEXT")
        ->capture_default_str();
    record.add_option("--bitrate", options.bitRate, "Bit rate in kbit/s: " + BitRateList())
        ->type_name("KBPS")
        ->capture_default_str()
        ->check(CLI::Validator(CheckBitRate, ""));
    record.add_option("--mode", raw.mode, "Channel mode: stereo, joint, dual or mono, or its number 0 to 3")
        ->type_name("MODE")
        ->capture_default_str();
    CLI::Option* device =
        record
            .add_option("--device", raw.device,
                        "Record from this capture device, by the identity or the system's name that "
                        "'velmora-rec devices' lists (default: the system's default device)")
            ->type_name("GUID|NAME");
    // Because of excludes, --device and --input are refused together, so FinishRecordOptions never
    // has to choose between them.
    CLI::Option* input =
        record
            .add_option("--input", raw.input,
                        "Record from a sound file (any rate and format libsndfile reads, converted), a "
                        "named pipe or - for standard input (a WAV stream, or raw with --input-format), or a "
                        "test tone (tone: 1000 Hz, tone:HZ: that frequency), instead of a capture device; "
                        "./tone for a file named tone")
            ->type_name("FILE|-|tone[:HZ]")
            ->excludes(device);
    // needs only makes sure that --input is present. That it names a file and not a tone is
    // checked in FinishRecordOptions.
    record
        .add_option("--input-format", raw.inputFormat,
                    "With --input FILE or -: headerless samples of this form, SAMPLE:RATE:CHANNELS "
                    "(for example s16le:44100:2; SAMPLE is u8, s8, s16le, s16be, s24le, s32le or f32le)")
        ->type_name("FORMAT")
        ->needs(input);
    record.add_flag("--fast", options.fast,
                    "With --input FILE: take the file as fast as the engine encodes it, not in real time");
    record
        .add_option("--seconds", raw.seconds,
                    "Stop after N seconds, a decimal number above 0 and at most 1000000000 (default: record "
                    "until interrupted, or to the end of an --input file)")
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
    // Errors thrown from here on are caught in ParseCommandLine like CLI11's own, so they lead to
    // the same kind of message and status.
    options.mode = ParseMode(raw.mode);
    if (record.count("--device") > 0) options.device = raw.device;
    if (record.count("--input") > 0) options.input = ParseInput(raw.input);
    if (record.count("--input-format") > 0) {
        // Reached with "--input tone --input-format s16le:44100:2", which satisfies needs. The
        // kind is known only after ParseInput has run above.
        if (options.input.kind != InputChoice::Kind::File)
            throw CLI::ValidationError("--input-format", "needs --input FILE or -");
        options.input.raw = ParseRawFormat(raw.inputFormat);
    }
    if (record.count("--seconds") > 0) options.seconds = raw.seconds;
    options.night = !raw.noNight;
    // --fast is registered without needs, so this test also has to cover --fast given with no
    // --input at all.
    if (options.fast && options.input.kind != InputChoice::Kind::File)
        throw CLI::ValidationError("--fast", "needs --input FILE");
}

}  // namespace

// The int is an exit status: 0 after --help or --version, kExitUsage after an error. In both cases
// the text has already been printed.
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app("Velmora's recorder: records a capture device, a sound file or stream, or a test tone to MP3.",
                 "velmora-rec");
    // Exactly one command is required, which is why the branch after the parse can take "not
    // devices" as record.
    app.require_subcommand(1);

    CommandLine result;
    RawRecordOptions raw;
    CLI::App* devices = app.add_subcommand(
        "devices",
        "List the capture devices, one a line: identity, a tab, description, a tab, the system's name of the "
        "device; the default device first");
    CLI::App* record = app.add_subcommand("record", "Record to an MP3 file until stopped");
    AddRecordOptions(*record, result.record, raw);
    app.set_version_flag("--version", std::string("velmora-rec ") + VELMORA_VERSION, "Print the version and exit");
    // After the commands, which would take it over.
    app.footer(std::string(kRecordFooter) + "\n\n" + kExitFooter);
    // The program's own --help shows every command's options too.
    app.set_help_flag();
    // The names -h and --help are free for this flag only because the ordinary help flag was
    // removed just before.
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
        // CLI11 reports --help and --version as exceptions too, with status 0. Its various error
        // codes are all reduced to kExitUsage.
        int status = app.exit(error);
        return status == 0 ? 0 : kExitUsage;
    }
    return result;
}

// Returns the status so that a caller can print and leave in one statement; standard output stays
// untouched.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "velmora-rec: %s\nRun with --help for more information.\n", message.c_str());
    return kExitUsage;
}

}  // namespace VelmoraRec
