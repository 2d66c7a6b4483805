// Where the line-in's frames come from: a sound file or stream read through
// libsndfile (any format it reads, any sample type, as 16-bit), a sine
// tone, and a resampler that brings either to the capture rate. Frames are
// interleaved int16 in the source's own channel count.
//
// Threads: one thread at a time (the line-in's producer), except Interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velmora/platform/capture/capture_input.h"

namespace VelmoraNative {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual uint32_t SampleRate() const = 0;
    virtual uint16_t Channels() const = 0;
    // Reads up to `frames` frames; fewer only at the end, 0 once there.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    // Any thread: a Read waiting for a stream's writer returns at once, and
    // the source is at its end from then on. Files and tones never wait.
    virtual void Interrupt() {}
};

// The line-in file of `input`: its path, or its descriptor (taken over,
// also on failure), headerless when `input.raw` says so. Null when it cannot
// be read as sound; libsndfile's reason goes to `error`.
std::unique_ptr<SoundSource> OpenSoundFile(const CaptureInput& input, std::string* error = nullptr);

// A sine of `hz` at half of full scale, endless.
std::unique_ptr<SoundSource> MakeTone(double hz, uint32_t sampleRate, uint16_t channels);

// `source` converted to `sampleRate` by libsoxr (high quality); null, with
// the reason in `error`, when the resampler cannot be made.
std::unique_ptr<SoundSource> Resample(std::unique_ptr<SoundSource> source, uint32_t sampleRate,
                                      std::string* error = nullptr);

}  // namespace VelmoraNative
