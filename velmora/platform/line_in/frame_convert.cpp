/*
 * Converts interleaved frames one by one: ConvertFrames averages or picks input samples, and Put
 * writes each and advances the output pointer.
 */
#include "velmora/platform/line_in/frame_convert.h"

namespace VelmoraNative {
namespace {

void Put(int16_t sample, uint16_t bits, uint8_t*& out) {
    // Unsigned 8-bit is centred on 128: -32768 gives 0, 0 gives 128 and 32767 gives 255. 16-bit
    // goes out low byte first.
    if (bits == 8) {
        *out++ = static_cast<uint8_t>((sample >> 8) + 128);
    } else {
        *out++ = static_cast<uint8_t>(sample & 0xFF);
        *out++ = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
}

}  // namespace

size_t ConvertFrames(const int16_t* in, uint16_t inChannels, size_t frames, uint16_t outChannels, uint16_t outBits,
                     uint8_t* out) {
    uint8_t* start = out;
    for (size_t f = 0; f < frames; ++f, in += inChannels) {
        if (outChannels == 1) {
            // Even 65535 channels at -32768 sum to -2147450880, which still fits.
            int32_t sum = 0;
            for (uint16_t c = 0; c < inChannels; ++c) sum += in[c];
            Put(static_cast<int16_t>(sum / inChannels), outBits, out);
        } else {
            for (uint16_t c = 0; c < outChannels; ++c) Put(in[inChannels == 1 ? 0 : c % inChannels], outBits, out);
        }
    }
    return static_cast<size_t>(out - start);
}

}  // namespace VelmoraNative
