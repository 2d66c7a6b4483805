// Sound files for the recorder to take in: sine tones written with
// libsndfile as 16-bit, 44.1 kHz WAV.
#pragma once

#include <filesystem>
#include <vector>

#include "support/signal.h"

namespace VelmoraTest {

inline constexpr long kRate = 44100;

// One channel per entry; the samples as written, one vector per channel,
// scaled to -1..1. Empty when the file could not be written.
std::vector<std::vector<double>> WriteToneWav(const std::filesystem::path& file, double seconds,
                                              const std::vector<ToneChannel>& channels);

}  // namespace VelmoraTest
