// Measurements of captured 16-bit PCM: one channel out of interleaved
// bytes (its frequency: support/signal.h), the RMS level, where the sound
// starts, and the longest stretch of near-silence.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "support/signal.h"

namespace VelmoraTest {

inline std::vector<int16_t> Channel(const std::vector<uint8_t>& pcm, unsigned channels, unsigned which) {
    std::vector<int16_t> out;
    for (size_t i = 2 * which; i + 1 < pcm.size(); i += 2 * channels)
        out.push_back(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8));
    return out;
}

inline double Rms(std::span<const int16_t> s) {
    double sum = 0;
    for (int16_t v : s) sum += static_cast<double>(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The first sample at or above `threshold` in magnitude; size() when none.
inline size_t Onset(std::span<const int16_t> s, int threshold) {
    auto it = std::find_if(s.begin(), s.end(), [&](int16_t v) { return std::abs(v) >= threshold; });
    return static_cast<size_t>(it - s.begin());
}

// The longest run of samples below `threshold` in magnitude.
inline size_t LongestQuiet(std::span<const int16_t> s, int threshold) {
    size_t longest = 0, run = 0;
    for (int16_t v : s) {
        run = std::abs(v) < threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace VelmoraTest
