/*
 * Builds the samples once, as one interleaved 16-bit buffer, and takes both the file's contents
 * and the returned channels from it, so the returned values match what the file holds.
 */
#include "tone_file.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>

namespace VelmoraTest {

std::vector<std::vector<double>> WriteToneWav(const std::filesystem::path& file, double seconds,
                                              const std::vector<ToneChannel>& channels) {
    const auto frames = static_cast<size_t>(std::lround(seconds * kRate));
    const std::vector<int16_t> interleaved = Tone(channels, frames, kRate);
    std::vector<std::vector<double>> written;
    for (size_t c = 0; c < channels.size(); ++c)
        written.push_back(ChannelOf(interleaved, static_cast<int>(channels.size()), static_cast<int>(c)));
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!sound) return {};
    auto count = static_cast<sf_count_t>(interleaved.size());
    bool complete = sf_write_short(sound, interleaved.data(), count) == count;
    // The file is closed before the short-write flag is looked at, so the handle is released also
    // when the write fell short.
    if (sf_close(sound) != 0 || !complete) return {};
    return written;
}

}  // namespace VelmoraTest
