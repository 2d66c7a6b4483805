// What the engine writes to disk: the encoded stream decoded again, at every
// bit rate and mode the MP3 back-end can ask for.
#include <array>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "encoder_library.h"
#include "support/case_name.h"
#include "support/mp3_decoding.h"
#include "tone.h"

namespace VelmoraTest {
namespace {

using namespace BladeEnc;

constexpr std::array<uint16_t, 14> kBitRates{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

struct ModeCase {
    uint8_t mode;
    int mpg123Mode;
    int channels;
    const char* name;
};
constexpr std::array<ModeCase, 4> kModes{{
    {BE_MP3_MODE_STEREO, MPG123_M_STEREO, 2, "stereo"},
    {BE_MP3_MODE_JSTEREO, MPG123_M_JOINT, 2, "joint"},
    {BE_MP3_MODE_DUALCHANNEL, MPG123_M_DUAL, 2, "dual"},
    {BE_MP3_MODE_MONO, MPG123_M_MONO, 1, "mono"},
}};

// One second: not a whole number of MPEG frames, so the last chunk the
// engine sends is a short one.
constexpr size_t kInputFrames = 44100;
// LAME's 576 frames of encoder delay plus libmpg123's 529 of decoder delay.
constexpr size_t kCodecDelay = 1105;

class EveryBitRateAndMode : public ::testing::TestWithParam<std::tuple<uint16_t, ModeCase>> {
protected:
    EncoderLibrary library_;
};

TEST_P(EveryBitRateAndMode, DecodesAsConstantRateMpeg1LayerIIIOfTheSameTones) {
    const auto [kbps, mode] = GetParam();
    ASSERT_TRUE(library_.Loaded());
    OpenedStream stream(library_, Mp3Config(kbps, mode.mode));
    ASSERT_EQ(stream.status, BE_ERR_SUCCESSFUL);
    EXPECT_NE(stream.handle, 0u);
    EXPECT_EQ(stream.samplesPerChunk, 1152u * static_cast<uint32_t>(mode.channels));
    // LAME's worst case for one chunk (1.25 bytes a frame + 7200), which
    // also covers the 7200 bytes its flush asks for.
    EXPECT_GE(stream.outputBufferSize, 1152u * 5 / 4 + 7200);

    const std::vector<uint8_t> encoded = EncodeAll(stream, Tones(kInputFrames, mode.channels));
    const DecodedMp3 decoded = DecodeMp3(encoded);
    ASSERT_EQ(decoded.error, "");
    ASSERT_FALSE(decoded.frames.empty());

    size_t frameBytes = 0;
    for (const mpg123_frameinfo2& frame : decoded.frames) {
        frameBytes += static_cast<size_t>(frame.framesize);
        EXPECT_EQ(frame.version, MPG123_1_0);
        EXPECT_EQ(frame.layer, 3);
        EXPECT_EQ(frame.rate, 44100);
        EXPECT_EQ(frame.mode, mode.mpg123Mode);
        EXPECT_EQ(frame.bitrate, kbps);
        EXPECT_EQ(frame.vbr, MPG123_CBR);
        if (HasFailure()) break;  // every later frame would say the same
    }
    // Frames and nothing else: no Info frame, no ID3 tag.
    EXPECT_EQ(frameBytes, encoded.size());
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, mode.channels);

    // As LAME 3.100 flushes: the encoder delay, then at least 576 frames of
    // padding, rounded up to whole MPEG frames, i.e. the smallest multiple
    // of 1152 not below input + 1152.
    EXPECT_EQ(decoded.Frames(), (kInputFrames + 1152 + 1151) / 1152 * 1152);

    const size_t window = kInputFrames - 2 * 1152;
    auto hz = [&](int channel) {
        return ZeroCrossingHz(ChannelOf(decoded.samples, decoded.channels, channel, kCodecDelay, window), 44100);
    };
    EXPECT_NEAR(hz(0), kLeftHz, 5.0);
    if (mode.channels == 2) {
        EXPECT_NEAR(hz(1), kRightHz, 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(LameEnc, EveryBitRateAndMode,
                         ::testing::Combine(::testing::ValuesIn(kBitRates), ::testing::ValuesIn(kModes)),
                         [](const auto& param) {
                             return std::to_string(std::get<0>(param.param)) + "kbps_" + std::get<1>(param.param).name;
                         });

// The four flags of the record, each onto its own header bit.
struct FlagCase {
    const char* name;
    int32_t privateBit, crc, copyright, original;
    int mpg123Flags;
};

class HeaderFlags : public ::testing::TestWithParam<FlagCase> {
protected:
    EncoderLibrary library_;
};

TEST_P(HeaderFlags, ReachEveryFrameHeader) {
    const FlagCase& flags = GetParam();
    ASSERT_TRUE(library_.Loaded());
    BE_CONFIG config = Mp3Config(128, BE_MP3_MODE_JSTEREO);
    config.bPrivate = flags.privateBit;
    config.bCRC = flags.crc;
    config.bCopyright = flags.copyright;
    config.bOriginal = flags.original;
    OpenedStream stream(library_, config);
    ASSERT_EQ(stream.status, BE_ERR_SUCCESSFUL);

    const DecodedMp3 decoded = DecodeMp3(EncodeAll(stream, Tones(4410, 2)));
    ASSERT_EQ(decoded.error, "");
    ASSERT_FALSE(decoded.frames.empty());
    for (const mpg123_frameinfo2& frame : decoded.frames) ASSERT_EQ(frame.flags, flags.mpg123Flags);
}

INSTANTIATE_TEST_SUITE_P(LameEnc, HeaderFlags,
                         ::testing::Values(FlagCase{"none", 0, 0, 0, 0, 0},
                                           FlagCase{"private", 1, 0, 0, 0, MPG123_PRIVATE},
                                           FlagCase{"crc", 0, 1, 0, 0, MPG123_CRC},
                                           FlagCase{"copyright", 0, 0, 1, 0, MPG123_COPYRIGHT},
                                           FlagCase{"original", 0, 0, 0, 1, MPG123_ORIGINAL},
                                           FlagCase{"all", 1, -1, 2, 1,
                                                    MPG123_PRIVATE | MPG123_CRC | MPG123_COPYRIGHT |
                                                        MPG123_ORIGINAL}),
                         CaseName());

// Chunks the engine does not send, but that must not corrupt a stream.
class OddChunks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.Loaded()); }

    // An output buffer of exactly the size the stream asked for.
    uint8_t* OutputFor(const OpenedStream& stream) {
        output_.assign(stream.outputBufferSize, 0);
        return output_.data();
    }

    EncoderLibrary library_;
    std::vector<uint8_t> output_;
    uint32_t length_ = 12345;
};

TEST_F(OddChunks, EmptyChunkEncodesNothing) {
    OpenedStream stream(library_, Mp3Config(128, BE_MP3_MODE_STEREO));
    ASSERT_EQ(stream.status, BE_ERR_SUCCESSFUL);
    const std::vector<int16_t> pcm(2);
    EXPECT_EQ(library_.encode(stream.handle, 0, pcm.data(), OutputFor(stream), &length_), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(length_, 0u);
}

TEST_F(OddChunks, MoreThanOneChunkIsRefusedAndTheStreamGoesOn) {
    OpenedStream stream(library_, Mp3Config(128, BE_MP3_MODE_STEREO));
    ASSERT_EQ(stream.status, BE_ERR_SUCCESSFUL);
    const std::vector<int16_t> pcm = Tones(1153, 2);
    EXPECT_EQ(library_.encode(stream.handle, stream.samplesPerChunk + 1, pcm.data(), OutputFor(stream), &length_),
              BE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length_, 0u);
    EXPECT_EQ(library_.encode(stream.handle, stream.samplesPerChunk, pcm.data(), output_.data(), &length_),
              BE_ERR_SUCCESSFUL);
}

TEST_F(OddChunks, LoneTrailingStereoValueIsDropped) {
    const std::vector<int16_t> pcm = Tones(1152, 2);
    auto encodeFirst = [&](uint32_t count) {
        OpenedStream stream(library_, Mp3Config(128, BE_MP3_MODE_STEREO));
        EXPECT_EQ(stream.status, BE_ERR_SUCCESSFUL);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(library_.encode(stream.handle, count, pcm.data(), OutputFor(stream), &length_), BE_ERR_SUCCESSFUL);
        bytes.assign(output_.begin(), output_.begin() + length_);
        EXPECT_EQ(library_.deinit(stream.handle, output_.data(), &length_), BE_ERR_SUCCESSFUL);
        bytes.insert(bytes.end(), output_.begin(), output_.begin() + length_);
        return bytes;
    };
    const std::vector<uint8_t> whole = encodeFirst(2 * 1001);
    EXPECT_EQ(encodeFirst(2 * 1001 + 1), whole);
    EXPECT_NE(encodeFirst(2 * 1002), whole);  // one frame more does show
}

}  // namespace
}  // namespace VelmoraTest
