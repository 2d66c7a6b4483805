// The checked form of a BladeEnc configuration record: what one encoder
// stream is opened with, after every field has been found legal.
#pragma once

#include <cstdint>
#include <optional>

#include <lame/lame.h>

#include "velmora/mp3/blade_encoder_interface.h"

namespace VelmoraNative::LameEnc {

// The only input rate we take: the engine captures at 44.1 kHz, and the
// output keeps that rate (MPEG-1) at every bit rate.
inline constexpr uint32_t kSampleRate = 44100;

struct EncoderSettings {
    int channels = 2;
    MPEG_mode mode = STEREO;
    int bitRate = 128;  // kbit/s, constant
    bool privateBit = false;
    bool crc = false;
    bool copyright = false;
    bool original = false;
};

// Settings for a legal record, or the status beInitStream refuses it with:
// BE_ERR_INVALID_FORMAT for a record of another kind than the MP3 form,
// BE_ERR_INVALID_FORMAT_PARAMETERS for a sample rate, mode or bit rate that
// the MP3 form does not allow at 44.1 kHz.
struct CheckedConfig {
    std::optional<EncoderSettings> settings;
    uint32_t status = BladeEnc::BE_ERR_SUCCESSFUL;
};
CheckedConfig CheckConfig(const BladeEnc::BE_CONFIG& config);

// True for the bit rates of MPEG-1 Layer III (free format excluded).
bool IsMpeg1LayerIIIBitRate(uint32_t kbps);

}  // namespace VelmoraNative::LameEnc
