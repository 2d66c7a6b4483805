// What the command line accepts: the help lists every option with its
// default, and each usage error ends the program with status 2 before any
// recording starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

// A pair of an option and a fragment its help must contain. The fragment is matched as a substring
// of that option's own entry, so the wording around it may change, but a default told under
// another option does not count.
struct OptionHelp {
    const char* option;
    const char* says;  // in the option's entry: its default, or what it is about
};

// One table serves both help texts: each row must hold in the program's own --help and in record
// --help. The list is kept by hand, so a new option is covered once it gets a row.
const std::vector<OptionHelp> kRecordOptions{{"--name", "=recording"},
                                             {"--dir", "=."},
                                             {"--template", "=%file%_yyyymmdd"},
                                             {"--bitrate", "=128"},
                                             {"--mode", "=stereo"},
                                             {"--device", "the system's default device"},
                                             {"--input", "1000 Hz"},
                                             {"--input-format", "s16le:44100:2"},
                                             {"--fast", "--input FILE"},
                                             {"--seconds", "until interrupted"},
                                             {"--no-night", "05:00"},
                                             {"--trace", "trace lines"}};

// One way of asking for help. The option table is checked for each case; alsoSays adds fragments
// that may stand anywhere in the output, such as the exit statuses.
struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> alsoSays;
};

class Help : public ::testing::TestWithParam<HelpCase> {};

// The help's entry for `option`: its line and the lines its description
// continues on.
std::string EntryOf(const std::string& help, const std::string& option) {
    // Empty means the option's line has not been met yet. It stays empty when the option is
    // missing, and since no expected fragment is found in an empty string, the test then fails.
    std::string entry;
    for (const auto& line : Lines(help)) {
        // A blank line has nothing but spaces, so the search gives npos, and substr would throw on
        // that; the clamp to the line's size yields empty text instead.
        auto text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (!entry.empty()) {
            // The entry ends at a blank line or at the next text that begins with a dash, so a
            // continuation line must not begin with an option's name.
            if (text.empty() || text.starts_with("-")) break;
            // Joining with one space lets a phrase match wherever the help wraps it: "the system's
            // default" and "device" on two lines become "the system's default device".
            entry += " " + text;
        } else if (text.starts_with(option + " ") || text.starts_with(option + "=") || text == option) {
            // The name must be followed by a space, an equals sign or the line's end, so --input
            // does not pick up the line of --input-format.
            entry = text;
        }
    }
    return entry;
}

TEST_P(Help, DescribesEveryOptionWithItsDefault) {
    const auto& c = GetParam();
    ProcessResult help = RunRecorder(c.arguments);
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_EQ(help.err, "");
    for (const auto& [option, says] : kRecordOptions)
        EXPECT_NE(EntryOf(help.out, option).find(says), std::string::npos) << option << " in\n" << help.out;
    for (const auto& text : c.alsoSays) EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(HelpCase{"Program", {"--help"}, {"devices", "record", "SIGINT", "Exit status", "3 when"}},
                      HelpCase{"Record", {"record", "--help"}, {"SIGINT", "Exit status", "3 when"}}),
    CaseName());

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* complaint;  // what the error text must name
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndRecordsNothing) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory folder;
    ProcessOptions options;
    // The run starts in a fresh folder, so a recording made with the default save location, the
    // working directory, would land there and fail the emptiness check below.
    options.workingDirectory = folder.Path();
    ProcessResult result = RunRecorder(c.arguments, options);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    // A script takes the file's path from standard output, so after a usage error it must hold
    // nothing.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.complaint), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// A row for a bad value gives an otherwise usable command, so that the complaint can only be about
// that value. Values are refused for different reasons: bit rate abc is not a number, while 100 is
// one but not in the list; 1e12 seconds is a number too, yet exceeds the limit of 1000000000.
// Where the expected text spells out the allowed values, a change to them has to be made here too.
INSTANTIATE_TEST_SUITE_P(
    Errors, UsageError,
    ::testing::Values(UsageCase{"UnknownOption", {"record", "--input", "tone", "--bogus"}, "--bogus"},
                      UsageCase{"UnknownCommand", {"frobnicate"}, "subcommand"},
                      UsageCase{"NoCommand", {}, "subcommand"},
                      UsageCase{"BitRateNotANumber", {"record", "--input", "tone", "--bitrate", "abc"}, "--bitrate"},
                      UsageCase{"UnknownMode", {"record", "--input", "tone", "--mode", "banana"}, "--mode"},
                      UsageCase{"DeviceIdentityTooShort", {"record", "--device", "{0123-4567}"}, "--device"},
                      UsageCase{"NegativeSeconds", {"record", "--input", "tone", "--seconds", "-1"}, "--seconds"},
                      UsageCase{"ZeroSeconds", {"record", "--input", "tone", "--seconds", "0"}, "--seconds"},
                      UsageCase{"SecondsNotANumber", {"record", "--input", "tone", "--seconds", "3s"}, "--seconds"},
                      UsageCase{"DeviceAndInput",
                                {"record", "--input", "tone", "--device", "{0badc0de-0000-4000-8000-00000000f00d}"},
                                "excludes"},
                      UsageCase{"FastWithoutInput", {"record", "--fast"}, "--fast"},
                      UsageCase{"FastWithTheTone", {"record", "--fast", "--input", "tone"}, "--fast"},
                      UsageCase{"ToneFrequencyNotANumber", {"record", "--input", "tone:abc"}, "--input"},
                      UsageCase{"ToneFrequencyZero", {"record", "--input", "tone:0"}, "--input"},
                      UsageCase{"OptionWithoutValue", {"record", "--input", "tone", "--mode"}, "--mode"},
                      // Values the encoder would refuse, told with what it takes.
                      UsageCase{"BitRateTheEncoderLacks", {"record", "--input", "tone", "--bitrate", "100"},
                                "allowed (kbit/s): 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320"},
                      UsageCase{"ModeTheEncoderLacks", {"record", "--input", "tone", "--mode", "7"},
                                "allowed: stereo, joint, dual, mono, or 0 to 3"},
                      UsageCase{"NegativeMode", {"record", "--input", "tone", "--mode", "-1"}, "--mode"},
                      // What cannot be represented is refused, not taken as "stop at once".
                      UsageCase{"SecondsBeyondTheLongest", {"record", "--input", "tone", "--seconds", "1e12"},
                                "at most 1000000000"},
                      UsageCase{"SecondsInfinite", {"record", "--input", "tone", "--seconds", "inf"}, "--seconds"},
                      // An unset variable in a script: never the root folder.
                      UsageCase{"EmptySaveLocation", {"record", "--input", "tone", "--dir", ""}, "--dir"},
                      UsageCase{"SaveLocationCannotBeCreated",
                                {"record", "--input", "tone", "--dir", "/proc/velmora-rec-test/out"},
                                "cannot create the save location /proc/velmora-rec-test/out"},
                      UsageCase{"SaveLocationIsAFile", {"record", "--input", "tone", "--dir", "/dev/null"},
                                "/dev/null"},
                      UsageCase{"InputFormatWithoutInput", {"record", "--input-format", "s16le:44100:2"},
                                "--input"},
                      UsageCase{"InputFormatWithTheTone",
                                {"record", "--input", "tone", "--input-format", "s16le:44100:2"},
                                "--input-format"},
                      UsageCase{"InputFormatUnknownSample",
                                {"record", "--input", "-", "--input-format", "s12le:44100:2"},
                                "SAMPLE is one of"},
                      UsageCase{"InputFormatNoChannels", {"record", "--input", "-", "--input-format", "s16le:44100"},
                                "SAMPLE:RATE:CHANNELS"},
                      UsageCase{"DeviceNameNotPresent", {"record", "--device", "no-such-source-anywhere"},
                                "'velmora-rec devices' lists"}),
    CaseName());

TEST(Version, IsPrinted) {
    ProcessResult result = RunRecorder({"--version"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The whole output is compared, so a second line or a missing newline fails. The program and
    // this test must agree on the version, also when VELMORA_REC names another install.
    EXPECT_EQ(result.out, std::string("velmora-rec ") + VELMORA_VERSION + "\n");
}

}  // namespace
}  // namespace VelmoraTest
