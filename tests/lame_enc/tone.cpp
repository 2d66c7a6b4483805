/*
 * Builds interleaved sine tones and estimates a channel's frequency by counting its upward zero
 * crossings, both at a fixed 44.1 kHz.
 */
#include "tone.h"

#include <cmath>
#include <numbers>

namespace VelmoraNative::LameEncTests {

std::vector<int16_t> Tones(size_t frames, int channels) {
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? kLeftHz : kRightHz;
            // Computed from the frame index, not accumulated, so rounding errors do not build up.
            const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(16384.0 * std::sin(phase)));
        }
    }
    return pcm;
}

double EstimateHz(std::span<const int16_t> interleaved, int channels, int channel, size_t firstFrame,
                  size_t frameCount) {
    const auto at = [&](size_t frame) {
        return interleaved[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    };
    // Must come before the loop and the division: a stretch past the end or of no frames gives
    // 0.0.
    if ((firstFrame + frameCount) * static_cast<size_t>(channels) > interleaved.size() || frameCount == 0) return 0.0;
    size_t rising = 0;
    for (size_t i = firstFrame + 1; i < firstFrame + frameCount; ++i)
        if (at(i - 1) < 0 && at(i) >= 0) ++rising;
    // One rise per period: 500 rises in 22050 frames give 1000 Hz, and one rise more or less
    // shifts that by 2 Hz.
    return static_cast<double>(rising) * 44100.0 / static_cast<double>(frameCount);
}

}  // namespace VelmoraNative::LameEncTests
