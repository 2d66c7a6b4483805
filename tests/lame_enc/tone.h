// Test signals and a frequency estimate to recognise them after decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VelmoraNative::LameEncTests {

inline constexpr double kLeftHz = 1000.0;
inline constexpr double kRightHz = 500.0;  // differs, so swapped or mixed channels show

// Interleaved 44.1 kHz tones at half full scale: kLeftHz on channel 0,
// kRightHz on channel 1.
std::vector<int16_t> Tones(size_t frames, int channels);

// Frequency of one channel from its rising zero crossings over
// [firstFrame, firstFrame + frameCount).
double EstimateHz(std::span<const int16_t> interleaved, int channels, int channel, size_t firstFrame,
                  size_t frameCount);

}  // namespace VelmoraNative::LameEncTests
