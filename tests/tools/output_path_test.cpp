// Standard output holds the path of the file and nothing else, so that a
// shell can take it with f=$(velmora-rec record …); the file is named from
// the options and placed in the save location.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

namespace fs = std::filesystem;

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

struct PathCase {
    const char* name;
    std::vector<std::string> options;  // besides the input, length and save location
    const char* dir;                   // given to --dir, relative to the working directory
    std::string file;                  // expected, relative to the working directory; "DATE" is today
};

class OutputPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPath, IsOneAbsoluteLineNamingTheFile) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory folder;
    ProcessOptions options;
    options.workingDirectory = folder.Path();
    std::vector<std::string> arguments{"record", "--input", "tone", "--seconds", "1", "--dir", c.dir};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string before = Today();
    ProcessResult result = RunRecorder(arguments, options);
    const std::string after = Today();
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    fs::path written = lines.front();
    EXPECT_TRUE(written.is_absolute()) << written;
    EXPECT_GT(fs::file_size(written), 0u);

    std::vector<fs::path> expected;
    for (const auto& date : {before, after}) {
        std::string name = c.file;
        if (auto at = name.find("DATE"); at != std::string::npos) name.replace(at, 4, date);
        expected.push_back(fs::canonical(folder.Path()) / name);
    }
    EXPECT_TRUE(written == expected[0] || written == expected[1]) << written << " is not " << expected[0];
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputPath,
    ::testing::Values(PathCase{"DefaultTemplate", {"--name", "T", "--no-night"}, ".", "T_DATE.mp3"},
                      PathCase{"DefaultName", {"--no-night"}, ".", "recording_DATE.mp3"},
                      PathCase{"GivenTemplate", {"--name", "T", "--template", "%file%-take"}, ".", "T-take.mp3"},
                      PathCase{"MissingFoldersAreCreated",
                               {"--name", "T", "--template", "%file%"},
                               "new/folder/",
                               "new/folder/T.mp3"},
                      PathCase{"UnicodeName", {"--name", "ラジオ", "--template", "%file%"}, ".", "ラジオ.mp3"}),
    CaseName());

TEST(OutputPath, TakenByAShellIsTheFile) {
    VelmoraTest::TemporaryDirectory folder;
    ProcessOptions options = RecorderOptions();
    options.workingDirectory = folder.Path();
    const std::string script =
        "f=$(\"$0\" record --input tone --seconds 1 --template take) && [ -s \"$f\" ] && "
        "printf '%s' \"$f\"";
    ProcessResult shell = RunProgram({"/bin/sh", "-c", script, RecorderPath()}, options);
    ASSERT_EQ(shell.exitStatus, 0) << shell.err;
    EXPECT_EQ(fs::path(shell.out), fs::canonical(folder.Path()) / "take.mp3");
}

}  // namespace
}  // namespace VelmoraTest
