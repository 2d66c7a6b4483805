#include "lame_enc/encoder_stream.h"

#include <mutex>

namespace VelmoraNative::LameEnc {

using namespace BladeEnc;

namespace {

constexpr int kOutputCapacity = static_cast<int>(kOutputBufferSize);

// lame_init fills process-wide tables on first use without a lock of its
// own; opening streams one at a time keeps that from racing. Encoding needs
// no such lock: it touches only the stream's own context.
std::mutex lameSetupMutex;

// A negative count from lame_encode_* is an error: -1 means the output buffer
// was too small, the others (-2 memory, -3 not initialised, -4 psychoacoustic
// failure) mean the encoder cannot go on.
uint32_t Deliver(int produced, uint32_t* outputLength) {
    if (produced < 0) {
        *outputLength = 0;
        return produced == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT;
    }
    *outputLength = static_cast<uint32_t>(produced);
    return BE_ERR_SUCCESSFUL;
}

}  // namespace

EncoderStream::Opened EncoderStream::Open(const EncoderSettings& settings) {
    std::unique_lock setup(lameSetupMutex);
    LamePtr lame(lame_init());
    if (!lame) return {nullptr, BE_ERR_NO_MORE_HANDLES};

    lame_global_flags* flags = lame.get();
    lame_set_num_channels(flags, settings.channels);
    lame_set_in_samplerate(flags, static_cast<int>(kSampleRate));
    // Without this LAME picks a lower output rate (MPEG-2) below 112 kbit/s
    // stereo or 64 kbit/s mono.
    lame_set_out_samplerate(flags, static_cast<int>(kSampleRate));
    lame_set_mode(flags, settings.mode);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, settings.bitRate);
    // The output is written straight to a file that grows while recording;
    // an Info frame would describe a stream that is not finished yet.
    lame_set_bWriteVbrTag(flags, 0);
    lame_set_extension(flags, settings.privateBit ? 1 : 0);
    lame_set_error_protection(flags, settings.crc ? 1 : 0);
    lame_set_copyright(flags, settings.copyright ? 1 : 0);
    lame_set_original(flags, settings.original ? 1 : 0);

    if (lame_init_params(flags) < 0) {
        // LAME 3.100 encodes dual channel (two independent channels, the
        // header says so); a build that refuses it gets plain stereo, which
        // codes the channels independently as well.
        if (settings.mode != DUAL_CHANNEL) return {nullptr, BE_ERR_INVALID_FORMAT_PARAMETERS};
        EncoderSettings stereo = settings;
        stereo.mode = STEREO;
        setup.unlock();
        return Open(stereo);
    }
    return {std::make_unique<EncoderStream>(PassKey{}, std::move(lame), settings.channels), BE_ERR_SUCCESSFUL};
}

uint32_t EncoderStream::Encode(const int16_t* samples, uint32_t sampleCount, uint8_t* output,
                               uint32_t* outputLength) {
    *outputLength = 0;
    if (finished_) return BE_ERR_INVALID_HANDLE;
    if (sampleCount > SamplesPerChunk()) return BE_ERR_BUFFER_TOO_SMALL;
    const int frames = static_cast<int>(sampleCount / static_cast<uint32_t>(channels_));
    if (frames == 0) return BE_ERR_SUCCESSFUL;

    int produced = 0;
    if (channels_ == 1) {
        // With one input channel LAME reads only the left buffer.
        produced = lame_encode_buffer(lame_.get(), samples, samples, frames, output, kOutputCapacity);
    } else {
        // LAME only reads pcm[]; the parameter lacks const for old callers.
        produced = lame_encode_buffer_interleaved(lame_.get(), const_cast<int16_t*>(samples), frames, output,
                                                  kOutputCapacity);
    }
    return Deliver(produced, outputLength);
}

uint32_t EncoderStream::Flush(uint8_t* output, uint32_t* outputLength) {
    *outputLength = 0;
    if (finished_) return BE_ERR_INVALID_HANDLE;
    finished_ = true;
    // lame_encode_flush, not _nogap: the latter leaves the PCM LAME still
    // buffers unencoded, and the end of the recording would be lost.
    return Deliver(lame_encode_flush(lame_.get(), output, kOutputCapacity), outputLength);
}

}  // namespace VelmoraNative::LameEnc
