// Converting the line-in's 16-bit frames to the capture format: mono from
// several channels by averaging them, stereo from mono by duplicating it
// (from more channels: the first two), 8-bit as unsigned. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VelmoraNative {

// Writes `frames` frames of `outChannels` × `outBits` (8 or 16) to `out`;
// returns the bytes written.
size_t ConvertFrames(const int16_t* in, uint16_t inChannels, size_t frames, uint16_t outChannels, uint16_t outBits,
                     uint8_t* out);

}  // namespace VelmoraNative
