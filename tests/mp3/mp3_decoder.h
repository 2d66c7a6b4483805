// Decoding an MP3 file to 16-bit PCM with libmpg123, keeping the encoder's
// delay and padding (gapless trimming off) so that a test can count them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Mp3Test {

struct DecodedMp3 {
    long sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    std::string fault;             // non-empty when decoding failed
    size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

DecodedMp3 DecodeMp3(const std::filesystem::path& file);

}  // namespace Mp3Test
