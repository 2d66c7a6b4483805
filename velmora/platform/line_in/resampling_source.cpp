// The line-in's resampler: libsoxr at its high quality, 16-bit interleaved
// in and out, so that a file at 48 kHz (or 8 kHz, or 96 kHz) is heard at
// the capture rate with its pitch and length kept.
#include <soxr.h>

#include <vector>

#include "velmora/platform/line_in/sound_source.h"

namespace VelmoraNative {
namespace {

constexpr size_t kInputFrames = 4096;

struct SoxrDelete {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

class ResamplingSource final : public SoundSource {
public:
    ResamplingSource(std::unique_ptr<SoundSource> source, soxr_t resampler, uint32_t rate)
        : source_(std::move(source)), resampler_(resampler), rate_(rate),
          input_(kInputFrames * source_->Channels()) {}

    uint32_t SampleRate() const override { return rate_; }
    uint16_t Channels() const override { return source_->Channels(); }
    void Interrupt() override { source_->Interrupt(); }

    size_t Read(int16_t* out, size_t frames) override {
        const uint16_t channels = source_->Channels();
        size_t produced = 0;
        while (produced < frames && !drained_) {
            if (pending_ == 0 && !sourceEnded_) {
                offset_ = 0;
                pending_ = source_->Read(input_.data(), kInputFrames);
                if (pending_ < kInputFrames) sourceEnded_ = true;
            }
            // At the source's end a null input asks soxr for what it still holds.
            const bool flushing = pending_ == 0 && sourceEnded_;
            size_t taken = 0, made = 0;
            soxr_error_t failure =
                soxr_process(resampler_.get(), flushing ? nullptr : input_.data() + offset_ * channels, pending_,
                             &taken, out + produced * channels, frames - produced, &made);
            if (failure) {
                drained_ = true;
                break;
            }
            offset_ += taken;
            pending_ -= taken;
            produced += made;
            if (flushing && made == 0) drained_ = true;
        }
        return produced;
    }

private:
    std::unique_ptr<SoundSource> source_;
    std::unique_ptr<soxr, SoxrDelete> resampler_;
    const uint32_t rate_;
    std::vector<int16_t> input_;  // frames read from the source, not yet taken by soxr
    size_t offset_ = 0;           // first frame not yet taken
    size_t pending_ = 0;          // frames from offset_ on
    bool sourceEnded_ = false;
    bool drained_ = false;
};

}  // namespace

std::unique_ptr<SoundSource> Resample(std::unique_ptr<SoundSource> source, uint32_t sampleRate,
                                      std::string* error) {
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t resampler =
        soxr_create(source->SampleRate(), sampleRate, source->Channels(), &failure, &io, &quality, nullptr);
    if (failure || !resampler) {
        if (error) *error = failure ? failure : "cannot make a resampler";
        if (resampler) soxr_delete(resampler);
        return nullptr;
    }
    return std::make_unique<ResamplingSource>(std::move(source), resampler, sampleRate);
}

}  // namespace VelmoraNative
