#include "support/mp3_decoding.h"

#include <mpg123.h>

#include <memory>

namespace VelmoraTest {
namespace {
struct HandleDeleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
}  // namespace

std::vector<double> DecodedMp3::Channel(int channel) const {
    std::vector<double> out;
    out.reserve(Frames());
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i] / 32768.0);
    return out;
}

DecodedMp3 DecodeMp3(const std::filesystem::path& file) {
    DecodedMp3 decoded;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle) {
        decoded.error = "mpg123_new failed";
        return decoded;
    }
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(handle.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(handle.get());
    mpg123_format(handle.get(), 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle.get(), file.c_str()) != MPG123_OK) {
        decoded.error = std::string("cannot open: ") + mpg123_strerror(handle.get());
        return decoded;
    }
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &decoded.rate, &decoded.channels, &encoding) != MPG123_OK) {
        decoded.error = std::string("no format: ") + mpg123_strerror(handle.get());
        return decoded;
    }
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        size_t done = 0;
        const int status = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        const auto* pcm = reinterpret_cast<const int16_t*>(buffer.data());
        decoded.samples.insert(decoded.samples.end(), pcm, pcm + done / 2);
        if (status == MPG123_DONE) break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            decoded.error = std::string("decoding: ") + mpg123_strerror(handle.get());
            break;
        }
    }
    return decoded;
}

}  // namespace VelmoraTest
