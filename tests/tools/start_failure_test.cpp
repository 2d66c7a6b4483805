// A recording that cannot start ends the program with status 1, the reason
// on standard error as the engine words it, and nothing on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // after "record"; "DIR" is a scratch folder
    std::vector<std::string> reasons;    // each must be on standard error
};

class StartFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartFailure, ExitsWithOneAndSaysWhy) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory folder;
    std::vector<std::string> arguments{"record", "--seconds", "1"};
    for (const auto& argument : c.arguments) arguments.push_back(argument == "DIR" ? folder.String() : argument);
    ProcessResult result = RunRecorder(arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    for (const auto& reason : c.reasons) EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
}

const char* const kCaptureObjectBox = "キャプチャオブジェクトの作成に失敗しました";

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailure,
    ::testing::Values(
        FailureCase{"DeviceNotPresent",
                    {"--dir", "DIR", "--device", "{0badc0de-0000-4000-8000-00000000f00d}"},
                    {kCaptureObjectBox, "hint: no capture device found; try --input tone"}},
        FailureCase{"InputFileMissing",
                    {"--dir", "DIR", "--input", "/nonexistent/velmora/programme.wav"},
                    {"/nonexistent/velmora/programme.wav"}},
        FailureCase{"InputFileNotSound", {"--dir", "DIR", "--input", "/etc/passwd"}, {"/etc/passwd"}}),
    CaseName());

}  // namespace
}  // namespace VelmoraTest
