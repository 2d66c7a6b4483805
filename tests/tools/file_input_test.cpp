// Recording a sound file through the line-in: the recording ends with the
// file, and the MP3 holds the file's audio behind the coder's delay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "decoded_audio.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"
#include "tone_file.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

constexpr double kFileSeconds = 5.0;
constexpr long kEncoderDelay = 576;   // LAME's, before the first input sample
constexpr long kFrameSamples = 1152;  // samples in one MPEG frame
// LAME pads the end to whole frames, with at least its own 576 samples of
// look-ahead: the lame command makes the same 1260 for 5 s.
constexpr long kMostPadding = kFrameSamples + kEncoderDelay;
constexpr long kCodecDelay = 1105;  // the encoder's 576 and the decoder's 529
const std::vector<ToneChannel> kChannels{{1000.0, 0.5}, {1000.0, 0.25}};

struct FileCase {
    const char* name;
    std::vector<std::string> options;
};

class FileInput : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileInput, RecordsTheFileToItsEnd) {
    VelmoraTest::TemporaryDirectory folder;
    const auto source = folder.Path() / "source.wav";
    auto original = WriteToneWav(source, kFileSeconds, kChannels);
    ASSERT_EQ(original.size(), kChannels.size());

    std::vector<std::string> arguments{"record", "--input", source.string(), "--dir", folder.String()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    ProcessResult result = RunRecorder(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;

    DecodedAudio audio = DecodeMp3(lines.front());
    ASSERT_EQ(audio.error, "");
    ASSERT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.Frames() % kFrameSamples, 0u);
    const long padding = static_cast<long>(audio.Frames()) - static_cast<long>(original[0].size()) - kEncoderDelay;
    EXPECT_GE(padding, 0);
    EXPECT_LT(padding, kMostPadding);

    for (size_t c = 0; c < kChannels.size(); ++c) {
        auto decoded = audio.Channel(static_cast<int>(c));
        ASSERT_GT(decoded.size(), static_cast<size_t>(kCodecDelay) + original[c].size() / 2);
        // Away from the edges, where the coder fades in and out.
        const size_t from = kCodecDelay + kFrameSamples, to = kCodecDelay + original[c].size() - kFrameSamples;
        std::span<const double> body(decoded.data() + from, to - from);
        EXPECT_NEAR(Rms(body), Rms(original[c]), Rms(original[c]) * 0.05) << "channel " << c;
        EXPECT_NEAR(ZeroCrossingHz(body, audio.rate), kChannels[c].hz, kChannels[c].hz * 0.005) << "channel " << c;
        // Within half a period of the tone, so that only the true delay fits.
        Alignment alignment = BestAlignment(original[c], decoded, kCodecDelay - 20, kCodecDelay + 20,
                                            original[c].size() - 2 * kFrameSamples);
        EXPECT_LE(std::abs(alignment.lag - kCodecDelay), 2) << "channel " << c;
        EXPECT_GT(alignment.correlation, 0.99) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Pacing, FileInput, ::testing::Values(FileCase{"Fast", {"--fast"}}, FileCase{"RealTime", {}}),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
