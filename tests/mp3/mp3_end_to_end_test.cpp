// A tone through the whole chain: the scripted device, the job, our real
// liblame_enc.so (found beside libvelmora.so, as in use) and the MP3 file,
// decoded again with libmpg123.
#include <cmath>
#include <numbers>

#include "support/case_name.h"
#include "support/mp3_decoding.h"
#include "support/signal.h"
#include "mp3_job_fixture.h"

namespace VelmoraTest {
namespace {

constexpr uint32_t kRate = 44100;
constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 16384.0;
constexpr size_t kToneFrames = 5 * kRate;
// LAME's encoder delay, and the MP3 frame its padding fills up.
constexpr size_t kEncoderDelay = 576;
constexpr size_t kFrameSamples = 1152;

struct EndToEndCase {
    const char* name;
    int32_t mode;
    int32_t bitRate;
    int channels;
    // LAME itself (libmp3lame alone, too) quantises a pure tone about
    // 0.45 dB low at 128 kbit/s; at 320 kbit/s the level is kept.
    double levelTolerance;
};
void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

std::vector<int16_t> Tone(size_t firstFrame, size_t frames, int channels) {
    const std::vector<ToneChannel> tone(static_cast<size_t>(channels), ToneChannel{kToneHz, kAmplitude / 32767.0});
    return VelmoraTest::Tone(tone, frames, kRate, firstFrame);
}

// One channel's view of interleaved PCM.
struct Channel {
    const std::vector<int16_t>& pcm;
    int channels;
    int index;
    double At(size_t frame) const { return pcm[frame * static_cast<size_t>(channels) + static_cast<size_t>(index)]; }
};

double Rms(const Channel& channel, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += channel.At(i) * channel.At(i);
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// The first and last frames louder than a quarter of the tone.
std::pair<size_t, size_t> LoudSpan(const Channel& channel, size_t frames) {
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::abs(channel.At(i)) > kAmplitude / 4) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

class RealEncoder : public Mp3JobTest, public ::testing::WithParamInterface<EndToEndCase> {
protected:
    RealEncoder() { useTestEncoder_ = false; }
};

TEST_P(RealEncoder, ToneComesBackWholeAtItsFrequencyAndLevel) {
#ifndef VELMORA_REAL_ENCODER
    GTEST_SKIP() << "the lame_enc target is not part of this build";
#else
    const EndToEndCase& c = GetParam();
    job_->set_Mode(c.mode);
    job_->set_BitRate(c.bitRate);
    ASSERT_TRUE(job_->Start(kTemplate)) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(job_->EncoderFile(), VELMORA_REAL_ENCODER);

    // Block by block, never more than a quarter of the ring ahead of what
    // the worker has encoded, so that the ring always has room: a piece the
    // worker is still encoding (its first part already counted as taken)
    // holds its place in the ring too.
    const size_t blockFrames = job_->BlockBytes() / job_->FrameBytes();
    const uint64_t slack = 4 * uint64_t{job_->BlockBytes()};
    uint64_t appended = 0;
    for (size_t frame = 0; frame < kToneFrames; frame += blockFrames) {
        if (appended > slack) {
            ASSERT_TRUE(job_->WaitTaken(appended - slack));
        }
        const std::vector<int16_t> piece = Tone(frame, std::min(blockFrames, kToneFrames - frame), c.channels);
        ASSERT_TRUE(device_->Append(piece.data(), piece.size() * sizeof(int16_t)));
        appended += piece.size() * sizeof(int16_t);
    }
    job_->Stop();
    ASSERT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    const VelmoraTest::DecodedMp3 decoded = VelmoraTest::DecodeMp3(FileNamed(kFileName));
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.rate, long{kRate});
    ASSERT_EQ(decoded.channels, c.channels);
    // Whole MP3 frames: the delay, every captured frame, then padding, which
    // LAME's flush makes at least 576 frames and less than two MP3 frames.
    const size_t frames = decoded.Frames();
    EXPECT_EQ(frames % kFrameSamples, 0u);
    EXPECT_GE(frames, kToneFrames + kEncoderDelay + 576);
    EXPECT_LT(frames, kToneFrames + kEncoderDelay + 2 * kFrameSamples);

    const std::vector<int16_t> tone = Tone(0, kToneFrames, 1);
    const Channel input{tone, 1, 0};
    const double inputRms = Rms(input, 0, kToneFrames);
    const size_t begin = kRate / 2, end = kToneFrames - kRate / 2;
    for (int index = 0; index < c.channels; ++index) {
        SCOPED_TRACE("channel " + std::to_string(index));
        const Channel output{decoded.samples, c.channels, index};
        EXPECT_NEAR(ZeroCrossingHz(ChannelOf(decoded.samples, c.channels, index, begin, end - begin), kRate), kToneHz,
                    kToneHz * 0.01);
        EXPECT_NEAR(Rms(output, begin, end), inputRms, inputRms * c.levelTolerance);
        // The tone starts after the codec's delays and lasts to the very end
        // of the capture: neither the first block nor the last drain is lost.
        const auto [first, last] = LoudSpan(output, frames);
        EXPECT_GE(first, kEncoderDelay);
        EXPECT_LT(first, kEncoderDelay + kFrameSamples);
        EXPECT_GE(last, kToneFrames + kEncoderDelay - 1);
        EXPECT_LT(last, kToneFrames + kEncoderDelay + kFrameSamples);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Settings, RealEncoder,
                         ::testing::Values(EndToEndCase{"Stereo128", 0, 128, 2, 0.06},
                                           EndToEndCase{"JointStereo320", 1, 320, 2, 0.01},
                                           EndToEndCase{"Mono128", 3, 128, 1, 0.06},
                                           EndToEndCase{"Mono320", 3, 320, 1, 0.01}),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
