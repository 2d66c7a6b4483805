// The measures the tests take of a decoded recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/mp3_decoding.h"
#include "support/signal.h"

namespace VelmoraTest {

using DecodedAudio = VelmoraTest::DecodedMp3;
using VelmoraTest::DecodeMp3;

double Rms(std::span<const double> signal);


struct Alignment {
    long lag = 0;            // `later` runs this many frames behind `earlier`
    double correlation = 0;  // normalised, at that lag
};
// The lag within [minLag, maxLag] at which the two correlate best, compared
// over `length` frames.
Alignment BestAlignment(std::span<const double> earlier, std::span<const double> later, long minLag, long maxLag,
                        size_t length);

}  // namespace VelmoraTest
