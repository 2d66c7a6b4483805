// Test signals and their measures, shared by every test program: sine tones
// as 16-bit PCM, one channel out of interleaved PCM, and the frequency of a
// tone from its zero crossings.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace VelmoraTest {

struct ToneChannel {
    double hz;
    double amplitude;  // of full scale
};

// Interleaved 16-bit sine tones, one entry of `channels` per channel, for
// frames [first, first + frames) of a tone that starts at frame 0.
inline std::vector<int16_t> Tone(const std::vector<ToneChannel>& channels, size_t frames, double rate,
                                 size_t first = 0) {
    std::vector<int16_t> pcm;
    pcm.reserve(frames * channels.size());
    for (size_t i = first; i < first + frames; ++i)
        for (const ToneChannel& channel : channels) {
            const double phase = 2.0 * std::numbers::pi * channel.hz * static_cast<double>(i) / rate;
            pcm.push_back(static_cast<int16_t>(std::lround(channel.amplitude * 32767.0 * std::sin(phase))));
        }
    return pcm;
}

// A sine at `amplitude` of full scale, the same in every channel.
inline std::vector<int16_t> Sine(double hz, double seconds, int rate, int channels, double amplitude) {
    const std::vector<ToneChannel> tone(static_cast<size_t>(channels), ToneChannel{hz, amplitude});
    return Tone(tone, static_cast<size_t>(seconds * rate), rate);
}

// Frames [first, first + count) of one channel, scaled to -1..1.
inline std::vector<double> ChannelOf(std::span<const int16_t> interleaved, int channels, int channel, size_t first = 0,
                                     size_t count = std::numeric_limits<size_t>::max()) {
    std::vector<double> out;
    const auto stride = static_cast<size_t>(channels);
    const size_t frames = interleaved.size() / stride;
    for (size_t i = first; i < frames && i - first < count; ++i)
        out.push_back(interleaved[i * stride + static_cast<size_t>(channel)] / 32768.0);
    return out;
}

// The frequency of a tone from its rising zero crossings, counted with
// hysteresis (a crossing counts after the signal went below a quarter of
// its peak) so that silence and coding noise add none, and placed between
// samples, so that a short stretch measures precisely. 0 without two
// crossings.
inline double ZeroCrossingHz(std::span<const double> signal, long rate) {
    double peak = 0.0;
    for (double x : signal) peak = std::max(peak, std::abs(x));
    const double threshold = peak / 4.0;
    bool armed = false;
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i] < -threshold) armed = true;
        if (armed && signal[i - 1] < 0.0 && signal[i] >= 0.0) {
            const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2 || last <= first) return 0.0;
    return static_cast<double>(crossings - 1) * static_cast<double>(rate) / (last - first);
}

inline double ZeroCrossingHz(std::span<const int16_t> mono, long rate) {
    return ZeroCrossingHz(ChannelOf(mono, 1, 0), rate);
}

}  // namespace VelmoraTest
