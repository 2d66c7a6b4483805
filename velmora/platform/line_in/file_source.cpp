// The sound-file source, through libsndfile.
#include <sndfile.h>

#include <limits>

#include "velmora/platform/line_in/sound_source.h"

namespace VelmoraNative {
namespace {

struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

class FileSource final : public SoundSource {
public:
    FileSource(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {
        // Float files are scaled to the 16-bit range rather than clipped.
        sf_command(file_.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    }
    uint32_t SampleRate() const override { return static_cast<uint32_t>(info_.samplerate); }
    uint16_t Channels() const override { return static_cast<uint16_t>(info_.channels); }
    size_t Read(int16_t* out, size_t frames) override {
        sf_count_t got = sf_readf_short(file_.get(), out, static_cast<sf_count_t>(frames));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

private:
    std::unique_ptr<SNDFILE, SndfileClose> file_;
    SF_INFO info_;
};

}  // namespace

std::unique_ptr<SoundSource> OpenSoundFile(const std::string& path, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels <= 0 || info.channels > std::numeric_limits<uint16_t>::max() || info.samplerate <= 0) {
        sf_close(file);
        if (error) *error = "no usable channels or rate";
        return nullptr;
    }
    return std::make_unique<FileSource>(file, info);
}

}  // namespace VelmoraNative
