#include "tone_file.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace VelmoraToolTests {

std::vector<std::vector<double>> WriteToneWav(const std::filesystem::path& file, double seconds,
                                              const std::vector<ToneChannel>& channels) {
    const auto frames = static_cast<size_t>(std::lround(seconds * kRate));
    std::vector<std::vector<double>> written(channels.size());
    std::vector<int16_t> interleaved;
    interleaved.reserve(frames * channels.size());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            double phase = 2.0 * std::numbers::pi * channels[c].hz * static_cast<double>(i) / kRate;
            auto sample = static_cast<int16_t>(std::lround(channels[c].amplitude * 32767.0 * std::sin(phase)));
            interleaved.push_back(sample);
            written[c].push_back(sample / 32768.0);
        }
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!sound) return {};
    auto count = static_cast<sf_count_t>(interleaved.size());
    bool complete = sf_write_short(sound, interleaved.data(), count) == count;
    if (sf_close(sound) != 0 || !complete) return {};
    return written;
}

}  // namespace VelmoraToolTests
