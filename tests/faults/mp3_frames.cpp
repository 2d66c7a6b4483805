/*
 * Steps from one frame header to the next: bit rate and padding give a frame's length, and that
 * length leads to the next header. The walk ends at the end of the file, at a remainder too short
 * for a header or its frame, or at four bytes that are no accepted header; the frames found before
 * that are kept.
 */
#include "mp3_frames.h"

#include <array>
#include <fstream>
#include <iterator>

namespace VelmoraTest {
namespace {

// Indexed by the header's four bits; the 0 at either end marks an index the walk reports as a
// fault.
constexpr std::array<int, 16> kBitRates{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kSampleRate = 44100;

}  // namespace

Mp3FrameWalk WalkMp3Frames(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Mp3FrameWalk walk;
    walk.fileBytes = bytes.size();
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            walk.tornTail = bytes.size() - at;
            break;
        }
        const uint8_t* h = bytes.data() + at;
        // Sync, MPEG-1 (11), Layer III (01); the protection bit is free.
        const bool mpeg1Layer3 = h[0] == 0xFF && (h[1] & 0xFE) == 0xFA;
        const int bitRate = kBitRates[h[2] >> 4];
        const bool rate44100 = ((h[2] >> 2) & 0x3) == 0;
        if (!mpeg1Layer3 || bitRate == 0 || !rate44100) {
            walk.fault = "no MPEG-1 Layer III 44.1 kHz frame header at byte " + std::to_string(at);
            break;
        }
        const size_t padding = (h[2] >> 1) & 0x1;
        // At 128 kbit/s this is 144 * 128000 / 44100 = 417 after rounding down, or 418 with the
        // padding byte.
        const size_t length = static_cast<size_t>(144 * 1000 * bitRate / kSampleRate) + padding;
        if (bytes.size() - at < length) {
            walk.tornTail = bytes.size() - at;
            break;
        }
        walk.frames.push_back({at, length, bitRate, static_cast<ChannelMode>(h[3] >> 6)});
        at += length;
    }
    return walk;
}

}  // namespace VelmoraTest
