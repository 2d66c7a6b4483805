#include "lame_enc/encoder_settings.h"

#include <algorithm>
#include <array>

namespace VelmoraNative::LameEnc {

using namespace BladeEnc;

bool IsMpeg1LayerIIIBitRate(uint32_t kbps) {
    static constexpr std::array<uint32_t, 14> kLegal{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return std::ranges::find(kLegal, kbps) != kLegal.end();
}

CheckedConfig CheckConfig(const BE_CONFIG& config) {
    if (config.dwConfig != BE_CONFIG_MP3) return {std::nullopt, BE_ERR_INVALID_FORMAT};
    // LAME would accept any rate and any bit rate, resampling or rounding to
    // the nearest table entry; the engine relies on getting exactly what it
    // asked for, so we refuse instead.
    if (config.dwSampleRate != kSampleRate || !IsMpeg1LayerIIIBitRate(config.wBitrate))
        return {std::nullopt, BE_ERR_INVALID_FORMAT_PARAMETERS};

    EncoderSettings settings;
    switch (config.byMode) {
        case BE_MP3_MODE_STEREO: settings.mode = STEREO; break;
        case BE_MP3_MODE_JSTEREO: settings.mode = JOINT_STEREO; break;
        case BE_MP3_MODE_DUALCHANNEL: settings.mode = DUAL_CHANNEL; break;
        case BE_MP3_MODE_MONO: settings.mode = MONO; break;
        default: return {std::nullopt, BE_ERR_INVALID_FORMAT_PARAMETERS};
    }
    settings.channels = settings.mode == MONO ? 1 : 2;
    settings.bitRate = config.wBitrate;
    settings.privateBit = config.bPrivate != 0;
    settings.crc = config.bCRC != 0;
    settings.copyright = config.bCopyright != 0;
    settings.original = config.bOriginal != 0;
    return {settings, BE_ERR_SUCCESSFUL};
}

}  // namespace VelmoraNative::LameEnc
