// The test signal of the encoder tests: a different tone in each channel, so
// that swapped or mixed channels show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/signal.h"

namespace VelmoraTest {

inline constexpr double kLeftHz = 1000.0;
inline constexpr double kRightHz = 500.0;

// Interleaved 44.1 kHz tones at half full scale: kLeftHz on channel 0,
// kRightHz on channel 1.
inline std::vector<int16_t> Tones(size_t frames, int channels) {
    std::vector<ToneChannel> tone{{kLeftHz, 0.5}, {kRightHz, 0.5}};
    tone.resize(static_cast<size_t>(channels));
    return Tone(tone, frames, 44100);
}

}  // namespace VelmoraTest
