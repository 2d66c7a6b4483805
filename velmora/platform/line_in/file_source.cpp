// The sound-file source, through libsndfile: a file by its path, or a stream
// (a pipe) by its descriptor, with a header or headerless.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <optional>

#include "velmora/platform/line_in/sound_source.h"
#include "velmora/platform/line_in/stream_relay.h"

namespace VelmoraNative {
namespace {

struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::optional<int> RawSubtype(RawSample sample) {
    switch (sample) {
        case RawSample::U8: return SF_FORMAT_PCM_U8;
        case RawSample::S8: return SF_FORMAT_PCM_S8;
        case RawSample::S16LE: return SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        case RawSample::S16BE: return SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
        case RawSample::S24LE: return SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE;
        case RawSample::S32LE: return SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE;
        case RawSample::F32LE: return SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
        case RawSample::None: break;
    }
    return std::nullopt;
}

class FileSource final : public SoundSource {
public:
    FileSource(SNDFILE* file, const SF_INFO& info, std::unique_ptr<StreamRelay> relay)
        : relay_(std::move(relay)), file_(file), info_(info) {}
    // The relay first, while libsndfile still holds the pipe's reading end.
    ~FileSource() override { relay_.reset(); }

    uint32_t SampleRate() const override { return static_cast<uint32_t>(info_.samplerate); }
    uint16_t Channels() const override { return static_cast<uint16_t>(info_.channels); }
    // Through libsndfile's normalised floats, whatever the file holds: a
    // float file keeps its level and is clipped at full scale, and 16-bit
    // samples come back exactly (libsndfile divides them by 32768).
    size_t Read(int16_t* out, size_t frames) override {
        scratch_.resize(frames * Channels());
        sf_count_t got = sf_readf_float(file_.get(), scratch_.data(), static_cast<sf_count_t>(frames));
        if (got <= 0) return 0;
        const size_t samples = static_cast<size_t>(got) * Channels();
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(std::lrint(std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f)));
        return static_cast<size_t>(got);
    }
    void Interrupt() override {
        if (relay_) relay_->Interrupt();
    }

private:
    std::unique_ptr<StreamRelay> relay_;  // for a stream
    std::unique_ptr<SNDFILE, SndfileClose> file_;
    SF_INFO info_;
    std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<SoundSource> OpenSoundFile(const CaptureInput& input, std::string* error) {
    auto fail = [error](std::string why) -> std::unique_ptr<SoundSource> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    SF_INFO info{};
    if (auto subtype = RawSubtype(input.raw.sample)) {
        if (input.raw.rate == 0 || input.raw.channels == 0) {
            if (input.descriptor >= 0) close(input.descriptor);
            return fail("a raw input needs its rate and channels");
        }
        info.format = SF_FORMAT_RAW | *subtype;
        info.samplerate = static_cast<int>(input.raw.rate);
        info.channels = input.raw.channels;
    }
    std::unique_ptr<StreamRelay> relay;
    SNDFILE* file = nullptr;
    if (input.descriptor >= 0) {
        relay = std::make_unique<StreamRelay>(input.descriptor);
        if (!relay->Valid()) return fail("cannot read the stream");
        // libsndfile closes its end with the file.
        file = sf_open_fd(relay->TakeReadEnd(), SFM_READ, &info, SF_TRUE);
    } else {
        file = sf_open(input.path.c_str(), SFM_READ, &info);
    }
    if (!file) return fail(sf_strerror(nullptr));
    if (info.channels <= 0 || info.channels > std::numeric_limits<uint16_t>::max() || info.samplerate <= 0) {
        sf_close(file);
        return fail("no usable channels or rate");
    }
    return std::make_unique<FileSource>(file, info, std::move(relay));
}

}  // namespace VelmoraNative
