// Decoding an MP3 stream to 16-bit PCM with libmpg123, the way a player hears
// a recording: frame by frame, every frame decoded in full, with the
// encoder's delay and padding (gapless trimming off, the engine's files carry
// no gapless tag) so that a test can count them, at whatever rate the stream
// has (a stream at another rate shows as such rather than being resampled).
#pragma once

#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace VelmoraTest {

struct DecodedMp3 {
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;           // interleaved
    std::vector<mpg123_frameinfo2> frames;  // one header per MPEG frame, in order
    std::string error;                      // non-empty when decoding failed

    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / static_cast<double>(rate) : 0.0; }
    // One channel, scaled to -1..1.
    std::vector<double> Channel(int channel) const;
};

DecodedMp3 DecodeMp3(const std::filesystem::path& file);
DecodedMp3 DecodeMp3(std::span<const uint8_t> stream);

}  // namespace VelmoraTest
