#include "decoded_audio.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace VelmoraToolTests {

std::vector<double> DecodedAudio::Channel(int channel) const {
    std::vector<double> out;
    out.reserve(Frames());
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i] / 32768.0);
    return out;
}

DecodedAudio DecodeMp3(const std::filesystem::path& file) {
    DecodedAudio audio;
    int status = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> decoder(mpg123_new(nullptr, &status), mpg123_delete);
    if (!decoder) {
        audio.error = mpg123_plain_strerror(status);
        return audio;
    }
    mpg123_param(decoder.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(decoder.get());
    mpg123_format(decoder.get(), 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(decoder.get(), file.c_str()) != MPG123_OK) {
        audio.error = mpg123_strerror(decoder.get());
        return audio;
    }
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        size_t got = 0;
        status = mpg123_read(decoder.get(), buffer.data(), buffer.size(), &got);
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(decoder.get(), &audio.rate, &audio.channels, &encoding);
        }
        const auto* pcm = reinterpret_cast<const int16_t*>(buffer.data());
        audio.samples.insert(audio.samples.end(), pcm, pcm + got / sizeof(int16_t));
        if (status == MPG123_DONE) break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            audio.error = mpg123_strerror(decoder.get());
            break;
        }
    }
    mpg123_close(decoder.get());
    return audio;
}

double Rms(std::span<const double> signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (double x : signal) sum += x * x;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

double ZeroCrossingHz(std::span<const double> signal, long rate) {
    double peak = 0.0;
    for (double x : signal) peak = std::max(peak, std::abs(x));
    const double threshold = peak / 4.0;
    bool armed = false;
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i] < -threshold) armed = true;
        if (armed && signal[i - 1] < 0.0 && signal[i] >= 0.0) {
            // Where the line between the two samples meets zero.
            double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2 || last <= first) return 0.0;
    return static_cast<double>(crossings - 1) * static_cast<double>(rate) / (last - first);
}

Alignment BestAlignment(std::span<const double> earlier, std::span<const double> later, long minLag, long maxLag,
                        size_t length) {
    Alignment best{minLag, -2.0};
    for (long lag = minLag; lag <= maxLag; ++lag) {
        if (lag < 0 || static_cast<size_t>(lag) + length > later.size() || length > earlier.size()) break;
        double products = 0.0, earlierEnergy = 0.0, laterEnergy = 0.0;
        for (size_t i = 0; i < length; ++i) {
            double a = earlier[i], b = later[i + static_cast<size_t>(lag)];
            products += a * b;
            earlierEnergy += a * a;
            laterEnergy += b * b;
        }
        double denominator = std::sqrt(earlierEnergy * laterEnergy);
        double correlation = denominator > 0.0 ? products / denominator : 0.0;
        if (correlation > best.correlation) best = {lag, correlation};
    }
    return best;
}

}  // namespace VelmoraToolTests
