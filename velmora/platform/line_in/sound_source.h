// Where the line-in's frames come from: a sound file read through
// libsndfile (any format it reads, any sample type, as 16-bit), or a sine
// tone. Frames are interleaved int16 in the source's own channel count.
//
// Threads: one thread at a time (the line-in's producer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace VelmoraNative {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual uint32_t SampleRate() const = 0;
    virtual uint16_t Channels() const = 0;
    // Reads up to `frames` frames; fewer only at the end, 0 once there.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
};

// Null when the file cannot be opened as sound; the reason goes to `error`.
std::unique_ptr<SoundSource> OpenSoundFile(const std::string& path, std::string* error = nullptr);

// A sine of `hz` at half of full scale, endless.
std::unique_ptr<SoundSource> MakeTone(double hz, uint32_t sampleRate, uint16_t channels);

}  // namespace VelmoraNative
