// Records beInitStream must refuse: the engine relies on getting exactly the
// format it asked for, so nothing is rounded or resampled into legality.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "encoder_library.h"

namespace VelmoraTest {
namespace {

using namespace BladeEnc;

// Each case takes a legal joint-stereo record at 128 kbit/s, spoils one field and names the status
// that init must return for it. The builders below make the cases, and the parameterised test
// applies spoil after Mp3Config has filled the record, so a refusal can be traced to that one
// field. A separate test leaves the record legal and passes null for one pointer argument at a
// time.
struct Refusal {
    std::string name;
    std::function<void(BE_CONFIG&)> spoil;
    uint32_t status;
};

Refusal BitRate(uint16_t kbps) {
    return {"bitrate_" + std::to_string(kbps), [kbps](BE_CONFIG& c) { c.wBitrate = kbps; },
            BE_ERR_INVALID_FORMAT_PARAMETERS};
}
Refusal SampleRate(uint32_t hz) {
    return {"rate_" + std::to_string(hz), [hz](BE_CONFIG& c) { c.dwSampleRate = hz; },
            BE_ERR_INVALID_FORMAT_PARAMETERS};
}
Refusal Mode(uint8_t mode) {
    return {"mode_" + std::to_string(mode), [mode](BE_CONFIG& c) { c.byMode = mode; },
            BE_ERR_INVALID_FORMAT_PARAMETERS};
}
// Expects BE_ERR_INVALID_FORMAT, where the other builders expect the parameters status.
Refusal Kind(uint32_t kind) {
    return {"config_kind_" + std::to_string(kind), [kind](BE_CONFIG& c) { c.dwConfig = kind; },
            BE_ERR_INVALID_FORMAT};
}

class RefusedConfig : public ::testing::TestWithParam<Refusal> {
protected:
    EncoderLibrary library_;
};

TEST_P(RefusedConfig, FailsWithoutTakingAHandle) {
    ASSERT_TRUE(library_.Loaded());
    BE_CONFIG config = Mp3Config(128, BE_MP3_MODE_JSTEREO);
    GetParam().spoil(config);
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    // Starts non-zero so that the check for 0 below proves init wrote the handle on refusal.
    HBE_STREAM handle = 0xFFFFFFFF;
    EXPECT_EQ(library_.init(&config, &samplesPerChunk, &outputBufferSize, &handle), GetParam().status);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(library_.close(handle), BE_ERR_INVALID_HANDLE);

    // The refusal left the library as it was: a legal record still opens.
    OpenedStream stream(library_, Mp3Config(128, BE_MP3_MODE_JSTEREO));
    EXPECT_EQ(stream.status, BE_ERR_SUCCESSFUL);
    EXPECT_NE(stream.handle, 0u);
}

// Values sit at the edges: 31 and 33 around 32, 321 just above 320, mode 4 just past mono (3).
// 4464 is what 70000 leaves in 16 bits. Kind 256 has a zero low byte, so a check of that byte
// alone would miss it.
INSTANTIATE_TEST_SUITE_P(LameEnc, RefusedConfig,
                         ::testing::Values(BitRate(0), BitRate(31), BitRate(33), BitRate(4464), BitRate(321),
                                           BitRate(384), BitRate(65535), SampleRate(48000), SampleRate(22050),
                                           SampleRate(0), Mode(4), Mode(255), Kind(1), Kind(256)),
                         CaseName());

TEST(RefusedArguments, MissingOutParametersAreRefused) {
    EncoderLibrary library;
    ASSERT_TRUE(library.Loaded());
    BE_CONFIG config = Mp3Config(128, BE_MP3_MODE_STEREO);
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    HBE_STREAM handle = 0;
    EXPECT_EQ(library.init(nullptr, &samplesPerChunk, &outputBufferSize, &handle),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(library.init(&config, nullptr, &outputBufferSize, &handle), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(library.init(&config, &samplesPerChunk, nullptr, &handle), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(library.init(&config, &samplesPerChunk, &outputBufferSize, nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
}

}  // namespace
}  // namespace VelmoraTest
