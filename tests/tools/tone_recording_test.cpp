// Recording the tone line-in for a set time: the file holds that long a
// tone at the frequency asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "decoded_audio.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

constexpr double kSeconds = 3.0;
constexpr long kRate = 44100;
constexpr long kBlockFrames = kRate / 8;    // the engine's notification block
constexpr long kEncoderExtraFrames = 2000;  // LAME's delay and padding stay below this

struct ToneCase {
    const char* name;
    const char* input;
    double hz;
};

class ToneRecording : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneRecording, HoldsTheToneForTheTimeAsked) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory folder;
    ProcessResult result =
        RunRecorder({"record", "--input", c.input, "--seconds", "3", "--dir", folder.String(), "--name", "T"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;

    DecodedAudio audio = DecodeMp3(lines.front());
    ASSERT_EQ(audio.error, "");
    EXPECT_EQ(audio.rate, kRate);
    ASSERT_EQ(audio.channels, 2);
    const auto expected = static_cast<long>(kSeconds * kRate);
    EXPECT_GE(static_cast<long>(audio.Frames()), expected - kBlockFrames);
    EXPECT_LE(static_cast<long>(audio.Frames()), expected + kBlockFrames + kEncoderExtraFrames);
    for (int channel = 0; channel < 2; ++channel) {
        auto signal = audio.Channel(channel);
        EXPECT_NEAR(ZeroCrossingHz(signal, kRate), c.hz, c.hz * 0.01) << "channel " << channel;
        EXPECT_GT(Rms(signal), 0.05) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneRecording,
                         ::testing::Values(ToneCase{"Default", "tone", 1000.0}, ToneCase{"Given", "tone:440", 440.0}),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
