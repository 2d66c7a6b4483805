// Walking the frames of an MPEG-1 Layer III file at 44.1 kHz, header by
// header, to read what each frame claims (bit rate, channel mode) and to
// tell whole frames from a torn tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmoraTest {

// The header's channel mode field.
enum class ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct Mp3Frame {
    size_t offset = 0;
    size_t length = 0;
    int bitRateKbps = 0;
    ChannelMode mode = ChannelMode::Stereo;
};

struct Mp3FrameWalk {
    std::vector<Mp3Frame> frames;  // the whole frames, in order from the first byte
    size_t tornTail = 0;           // bytes of a last frame cut short
    size_t fileBytes = 0;
    std::string fault;  // non-empty: a byte that starts no frame header
};

// Samples per channel in one frame.
inline constexpr size_t kSamplesPerFrame = 1152;

Mp3FrameWalk WalkMp3Frames(const std::filesystem::path& file);

}  // namespace VelmoraTest
