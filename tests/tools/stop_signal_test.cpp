// A recording without a set length ends at a stop signal, through the
// engine's Stop: the file is complete and the exit status 0, also when a
// second Ctrl-C comes while it is finishing (sent once the recorder said it
// is stopping, so that the case is the same on every run).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "decoded_audio.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

using namespace std::chrono_literals;

struct SignalCase {
    const char* name;
    std::vector<int> signals;  // sent one right after the other
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, LeavesACompleteFile) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory folder;
    auto recorder = StartRecorder({"record", "--input", "tone", "--dir", folder.String(), "--name", "T"});
    ASSERT_TRUE(recorder->Started());
    auto path = recorder->FirstLine(30s);
    ASSERT_TRUE(path.has_value()) << "the recording did not start";
    // Long enough to have a second of audio in the file.
    std::this_thread::sleep_for(1500ms);
    // Each further signal once the recorder has taken the first and is
    // finishing: the moment the second Ctrl-C is meant for, every time.
    for (size_t i = 0; i < c.signals.size(); ++i) {
        recorder->Signal(c.signals[i]);
        if (i == 0) {
            ASSERT_TRUE(recorder->WaitForError("stopping on", 30s)) << "the first signal was not taken";
        }
    }

    ProcessResult result = recorder->Wait(60s);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, *path + "\n");
    DecodedAudio audio = DecodeMp3(*path);
    EXPECT_EQ(audio.error, "");
    EXPECT_GE(audio.Seconds(), 1.0);
    EXPECT_NEAR(ZeroCrossingHz(audio.Channel(0), audio.rate), 1000.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"CtrlC", {SIGINT}}, SignalCase{"CtrlCTwice", {SIGINT, SIGINT}},
                                           SignalCase{"Terminate", {SIGTERM}}, SignalCase{"HangUp", {SIGHUP}},
                                           SignalCase{"TerminateThenCtrlC", {SIGTERM, SIGINT}}),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
