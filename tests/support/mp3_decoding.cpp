/*
 * Decodes an MP3 from a file or from memory into one DecodedMp3. The two DecodeMp3 overloads
 * differ only in the `open` callback they give Decode, which prepares the handle, calls it and
 * then loops over the frames. Failures are reported in `error`; what was decoded before one is
 * kept.
 */
#include "support/mp3_decoding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace VelmoraTest {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

struct MemoryReader {
    std::span<const uint8_t> data;
    size_t position = 0;
};

mpg123_ssize_t ReadMemory(void* handle, void* buffer, size_t count) {
    auto* reader = static_cast<MemoryReader*>(handle);
    // position never passes the end, so the subtraction can't wrap. With 10000 bytes and position
    // 8000, a request for 4096 gets 2000; the next gets 0, which libmpg123 takes as the end.
    const size_t n = std::min(count, reader->data.size() - reader->position);
    std::memcpy(buffer, reader->data.data() + reader->position, n);
    reader->position += n;
    return static_cast<mpg123_ssize_t>(n);
}

// The stream is only ever read forwards; refusing to seek keeps libmpg123
// from scanning ahead for a length.
off_t SeekMemory(void*, off_t, int) { return -1; }

// `open` opens the stream on the prepared handle; false with the reason in
// the handle's error.
DecodedMp3 Decode(const std::function<bool(mpg123_handle*)>& open) {
    DecodedMp3 decoded;
    int error = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &error));
    if (!handle) {
        decoded.error = std::string("mpg123_new: ") + mpg123_plain_strerror(error);
        return decoded;
    }
    mpg123_handle* mh = handle.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Clears the accepted formats so that the loop below allows signed 16-bit alone; the cast to
    // int16_t further down relies on it.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (!open(mh)) {
        decoded.error = std::string("cannot open: ") + mpg123_strerror(mh);
        return decoded;
    }
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int status = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
        if (status == MPG123_DONE) break;
        // This status brings no samples, so nothing is lost by moving on. A later format change
        // overwrites rate and channels.
        if (status == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &decoded.rate, &decoded.channels, &encoding);
            continue;
        }
        if (status != MPG123_OK) {
            decoded.error = std::string("decoding: ") + mpg123_strerror(mh);
            break;
        }
        mpg123_frameinfo2 info{};
        mpg123_info2(mh, &info);
        decoded.frames.push_back(info);
        const auto* pcm = reinterpret_cast<const int16_t*>(audio);
        // `bytes` covers all channels: 1152 stereo sample pairs are 4608 bytes, or 2304 values.
        decoded.samples.insert(decoded.samples.end(), pcm, pcm + bytes / sizeof(int16_t));
    }
    return decoded;
}

}  // namespace

// Picks every channels-th value, starting at `channel`, which counts from 0: in stereo, channel 1
// takes samples 1, 3, 5. A sample of -32768 becomes -1.0.
std::vector<double> DecodedMp3::Channel(int channel) const {
    std::vector<double> out;
    out.reserve(Frames());
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i] / 32768.0);
    return out;
}

DecodedMp3 DecodeMp3(const std::filesystem::path& file) {
    return Decode([&](mpg123_handle* mh) { return mpg123_open(mh, file.c_str()) == MPG123_OK; });
}

DecodedMp3 DecodeMp3(std::span<const uint8_t> stream) {
    // The handle points at this local reader, which works because Decode destroys the handle
    // before it returns.
    MemoryReader reader{stream};
    return Decode([&](mpg123_handle* mh) {
        // The callbacks must be in place before the handle is opened.
        return mpg123_replace_reader_handle(mh, ReadMemory, SeekMemory, nullptr) == MPG123_OK &&
               mpg123_open_handle(mh, &reader) == MPG123_OK;
    });
}

}  // namespace VelmoraTest
