// A recording as a player hears it: the MP3 file decoded with libmpg123,
// and the measures the tests take of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace VelmoraToolTests {

struct DecodedAudio {
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    std::string error;             // set when decoding failed

    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / static_cast<double>(rate) : 0.0; }
    // One channel, scaled to -1..1.
    std::vector<double> Channel(int channel) const;
};

// Every frame decoded in full: the engine's files carry no gapless tag, so
// the encoder's delay and padding are part of what is decoded.
DecodedAudio DecodeMp3(const std::filesystem::path& file);

double Rms(std::span<const double> signal);

// The frequency of a tone from its rising zero crossings, counted with
// hysteresis so that silence and coding noise add none.
double ZeroCrossingHz(std::span<const double> signal, long rate);

struct Alignment {
    long lag = 0;            // `later` runs this many frames behind `earlier`
    double correlation = 0;  // normalised, at that lag
};
// The lag within [minLag, maxLag] at which the two correlate best, compared
// over `length` frames.
Alignment BestAlignment(std::span<const double> earlier, std::span<const double> later, long minLag, long maxLag,
                        size_t length);

}  // namespace VelmoraToolTests
