// The BladeEnc encoder-library interface: the entry points an MP3 encoder
// library exports and the configuration record it takes. Shared by the MP3
// back-end, which loads such a library at run time, and by our own
// libmp3lame-backed library, which implements it.
#pragma once

#include <cstdint>

namespace VelmoraNative::BladeEnc {

// Statuses of the entry points.
inline constexpr uint32_t BE_ERR_SUCCESSFUL = 0;
inline constexpr uint32_t BE_ERR_INVALID_FORMAT = 1;
inline constexpr uint32_t BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr uint32_t BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr uint32_t BE_ERR_INVALID_HANDLE = 4;
inline constexpr uint32_t BE_ERR_BUFFER_TOO_SMALL = 5;

// Configuration kind 0: the MP3 form.
inline constexpr uint32_t BE_CONFIG_MP3 = 0;

// Channel modes of the MP3 form.
inline constexpr uint8_t BE_MP3_MODE_STEREO = 0;
inline constexpr uint8_t BE_MP3_MODE_JSTEREO = 1;
inline constexpr uint8_t BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr uint8_t BE_MP3_MODE_MONO = 3;

#pragma pack(push, 1)
// The configuration record as passed to beInitStream: 27 bytes, packed,
// little-endian. The four flags are 32-bit booleans.
struct BE_CONFIG {
    uint32_t dwConfig;      // BE_CONFIG_MP3
    uint32_t dwSampleRate;  // Hz
    uint8_t byMode;         // BE_MP3_MODE_*
    uint16_t wBitrate;      // kbit/s
    int32_t bPrivate;
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
};
#pragma pack(pop)
static_assert(sizeof(BE_CONFIG) == 27);

// The version record beVersion fills (a layout of our own library's).
struct BE_VERSION {
    uint8_t byDLLMajorVersion;
    uint8_t byDLLMinorVersion;
    uint8_t byMajorVersion;  // of the encoder engine
    uint8_t byMinorVersion;
    uint8_t byDay;
    uint8_t byMonth;
    uint16_t wYear;
    char zHomepage[129];
};

using HBE_STREAM = uint32_t;

// Entry points, C calling convention.
extern "C" {
using BEINITSTREAM = uint32_t (*)(BE_CONFIG* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                  HBE_STREAM* stream);
using BEENCODECHUNK = uint32_t (*)(HBE_STREAM stream, uint32_t sampleCount, const int16_t* samples, uint8_t* output,
                                   uint32_t* outputLength);
using BEDEINITSTREAM = uint32_t (*)(HBE_STREAM stream, uint8_t* output, uint32_t* outputLength);
using BECLOSESTREAM = uint32_t (*)(HBE_STREAM stream);
using BEVERSION = void (*)(BE_VERSION* version);
}

}  // namespace VelmoraNative::BladeEnc
