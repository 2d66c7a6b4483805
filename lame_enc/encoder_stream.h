// One MP3 encoder stream over a libmp3lame context: 44.1 kHz 16-bit PCM in,
// a bare run of constant-bit-rate MPEG-1 Layer III frames out (no Xing/Info
// frame, no ID3 tag).
//
// Threads: not synchronised; one stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <lame/lame.h>

#include "lame_enc/encoder_settings.h"

namespace VelmoraNative::LameEnc {

// PCM frames (one sample per channel) the caller hands over per chunk: one
// MPEG-1 Layer III frame's worth.
inline constexpr uint32_t kFramesPerChunk = 1152;

// Output bytes one encode of a chunk, and the final flush, may produce.
// LAME's worst case for n frames is 1.25 n + 7200, and its flush asks for at
// least 7200; one bound covers both.
inline constexpr uint32_t kOutputBufferSize = kFramesPerChunk * 5 / 4 + 7200;

class EncoderStream {
    struct PassKey {
        explicit PassKey() = default;
    };
    struct LameClose {
        void operator()(lame_global_flags* flags) const { lame_close(flags); }
    };
    using LamePtr = std::unique_ptr<lame_global_flags, LameClose>;

public:
    // Only Open makes streams: it is the one place that initialises LAME.
    EncoderStream(PassKey, LamePtr lame, int channels) : lame_(std::move(lame)), channels_(channels) {}

    // The stream, or the status it could not be opened with.
    struct Opened {
        std::unique_ptr<EncoderStream> stream;
        uint32_t status = BladeEnc::BE_ERR_SUCCESSFUL;
    };
    static Opened Open(const EncoderSettings& settings);

    // 16-bit values per chunk, all channels together.
    uint32_t SamplesPerChunk() const { return kFramesPerChunk * static_cast<uint32_t>(channels_); }

    // Encodes sampleCount interleaved values (at most SamplesPerChunk()) into
    // output, which holds kOutputBufferSize bytes. A trailing value that does
    // not make a whole frame is dropped.
    uint32_t Encode(const int16_t* samples, uint32_t sampleCount, uint8_t* output, uint32_t* outputLength);

    // Pads and encodes what LAME still holds. Afterwards the stream is
    // finished: it takes no more samples and no second flush.
    uint32_t Flush(uint8_t* output, uint32_t* outputLength);

private:
    LamePtr lame_;
    int channels_;
    bool finished_ = false;
};

}  // namespace VelmoraNative::LameEnc
