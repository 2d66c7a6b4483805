// Decoding an encoded stream back with libmpg123, frame by frame, to see
// what a player would get from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <mpg123.h>

namespace VelmoraNative::LameEncTests {

struct DecodedMp3 {
    std::vector<mpg123_frameinfo2> frames;  // one per MPEG frame, in order
    long rate = 0;                          // of the decoded PCM
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved by channel

    size_t PcmFrames() const { return channels == 0 ? 0 : samples.size() / static_cast<size_t>(channels); }
};

// Fails the running test (and returns what it got so far) when libmpg123
// reports an error. Decoding is plain: every frame is output in full, as
// there is no Info frame to take encoder delay and padding from.
DecodedMp3 DecodeMp3(std::span<const uint8_t> stream);

}  // namespace VelmoraNative::LameEncTests
