// The generated tone.
#include <cmath>
#include <numbers>

#include "velmora/platform/line_in/sound_source.h"

namespace VelmoraNative {
namespace {

class ToneSource final : public SoundSource {
public:
    // The phase step per frame in radians: 1000 Hz at 48000 frames a second gives about 0.1309, so
    // 48 frames make one cycle.
    ToneSource(double hz, uint32_t rate, uint16_t channels)
        : step_(2 * std::numbers::pi * hz / rate), rate_(rate), channels_(channels) {}
    uint32_t SampleRate() const override { return rate_; }
    uint16_t Channels() const override { return channels_; }
    size_t Read(int16_t* out, size_t frames) override {
        for (size_t i = 0; i < frames; ++i) {
            // Half of full scale: results stay within -16384 to 16384, which int16_t holds.
            auto sample = static_cast<int16_t>(std::lround(16384.0 * std::sin(phase_)));
            for (uint16_t c = 0; c < channels_; ++c) *out++ = sample;
            // Kept within one cycle so hours of tone lose no precision.
            phase_ += step_;
            // One subtraction is enough while the step is below a full cycle, that is while hz is
            // below rate.
            if (phase_ >= 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
        }
        // The tone has no end, so a read is never short.
        return frames;
    }

private:
    const double step_;
    const uint32_t rate_;
    const uint16_t channels_;
    double phase_ = 0;
};

}  // namespace

std::unique_ptr<SoundSource> MakeTone(double hz, uint32_t sampleRate, uint16_t channels) {
    return std::make_unique<ToneSource>(hz, sampleRate, channels);
}

}  // namespace VelmoraNative
