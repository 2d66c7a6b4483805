// What the job tells the encoder (the 27-byte configuration record) and what
// it asks the capture device for, per mode and bit rate.
#include <sstream>

#include "support/case_name.h"
#include "mp3_job_fixture.h"

namespace VelmoraTest {
namespace {

struct ConfigurationCase {
    const char* name;
    int32_t mode;
    int32_t bitRate;
    // dwConfig, dwSampleRate, byMode, wBitrate, four flags: little-endian.
    const char* recordHex;
    uint16_t captureChannels;
};
void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    std::string field;
    while (in >> field)
        for (size_t i = 0; i + 1 < field.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(field.substr(i, 2), nullptr, 16)));
    return bytes;
}

class EncoderConfiguration : public Mp3JobTest, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(EncoderConfiguration, RecordAndCaptureFormatFollowModeAndBitRate) {
    const ConfigurationCase& c = GetParam();
    job_->set_Mode(c.mode);
    job_->set_BitRate(c.bitRate);

    ASSERT_TRUE(job_->Start(kTemplate)) << ::testing::PrintToString(Boxes());
    const auto record = Script([](TestEncoderBench& bench) { return bench.config; });
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), FromHex(c.recordHex));
    const VelmoraNative::CaptureFormat format = device_->LastFormat();
    EXPECT_EQ(format.channels, c.captureChannels);
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    job_->Stop();
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EncoderConfiguration,
    ::testing::Values(
        ConfigurationCase{"Stereo128", 0, 128, "00000000 44ac0000 00 8000 00000000 00000000 00000000 00000000", 2},
        ConfigurationCase{"JointStereo320", 1, 320, "00000000 44ac0000 01 4001 00000000 00000000 00000000 00000000",
                          2},
        ConfigurationCase{"DualChannel", 2, 192, "00000000 44ac0000 02 c000 00000000 00000000 00000000 00000000", 2},
        ConfigurationCase{"Mono", 3, 128, "00000000 44ac0000 03 8000 00000000 00000000 00000000 00000000", 1},
        // Only the low byte reaches the encoder, so 259 is mono there and
        // must be mono in the capture too.
        ConfigurationCase{"MonoInTheLowByte", 259, 64, "00000000 44ac0000 03 4000 00000000 00000000 00000000 00000000",
                          1},
        ConfigurationCase{"HighByteOnly", 768, 128, "00000000 44ac0000 00 8000 00000000 00000000 00000000 00000000",
                          2},
        // 70 000 = 0x11170: the record holds its low 16 bits, 4 464.
        ConfigurationCase{"BitRateBeyond16Bits", 1, 70000,
                          "00000000 44ac0000 01 7011 00000000 00000000 00000000 00000000", 2}),
    CaseName());

}  // namespace
}  // namespace VelmoraTest
