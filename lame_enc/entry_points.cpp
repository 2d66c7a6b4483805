// The five exported names the MP3 back-end resolves with dlsym. Everything
// else in the library is hidden.
#include <cstring>
#include <type_traits>

#include <lame/lame.h>

#include "lame_enc/encoder_settings.h"
#include "lame_enc/encoder_stream.h"
#include "lame_enc/stream_table.h"
#include "velmora/mp3/blade_encoder_interface.h"

#define LAME_ENC_EXPORT __attribute__((visibility("default")))

using namespace VelmoraNative::BladeEnc;
using VelmoraNative::LameEnc::OpenStreams;

namespace {

// No exception may cross the C boundary; the only ones possible here are
// allocation and locking failures.
template <typename Body>
uint32_t Shielded(uint32_t statusOnThrow, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return statusOnThrow;
    }
}

constexpr char kHomepage[] = "https://velmora.invalid/";
static_assert(sizeof(kHomepage) <= sizeof(BE_VERSION::zHomepage));

}  // namespace

extern "C" {

// On failure *stream is 0 and no handle is taken.
LAME_ENC_EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                      HBE_STREAM* stream) {
    if (!config || !samplesPerChunk || !outputBufferSize || !stream) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *stream = 0;
    return Shielded(BE_ERR_NO_MORE_HANDLES, [&] {
        using namespace VelmoraNative::LameEnc;
        const CheckedConfig checked = CheckConfig(*config);
        if (!checked.settings) return checked.status;
        EncoderStream::Opened opened = EncoderStream::Open(*checked.settings);
        if (!opened.stream) return opened.status;
        const uint32_t chunk = opened.stream->SamplesPerChunk();
        *stream = OpenStreams().Add(std::move(opened.stream));
        *samplesPerChunk = chunk;
        *outputBufferSize = kOutputBufferSize;
        return BE_ERR_SUCCESSFUL;
    });
}

// sampleCount counts 16-bit values, all channels together; more than one
// chunk is refused with BE_ERR_BUFFER_TOO_SMALL, as output holds only what
// one chunk can produce.
LAME_ENC_EXPORT uint32_t beEncodeChunk(HBE_STREAM stream, uint32_t sampleCount, const int16_t* samples,
                                       uint8_t* output, uint32_t* outputLength) {
    if (!outputLength || !output || (sampleCount > 0 && !samples)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *outputLength = 0;
    return Shielded(BE_ERR_INVALID_HANDLE, [&] {
        auto* encoder = OpenStreams().Find(stream);
        return encoder ? encoder->Encode(samples, sampleCount, output, outputLength) : BE_ERR_INVALID_HANDLE;
    });
}

LAME_ENC_EXPORT uint32_t beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outputLength) {
    if (!outputLength || !output) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *outputLength = 0;
    return Shielded(BE_ERR_INVALID_HANDLE, [&] {
        auto* encoder = OpenStreams().Find(stream);
        return encoder ? encoder->Flush(output, outputLength) : BE_ERR_INVALID_HANDLE;
    });
}

LAME_ENC_EXPORT uint32_t beCloseStream(HBE_STREAM stream) {
    return Shielded(BE_ERR_INVALID_HANDLE,
                    [&] { return OpenStreams().Remove(stream) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE; });
}

LAME_ENC_EXPORT void beVersion(BE_VERSION* version) {
    if (!version) return;
    lame_version_t lame{};
    get_lame_version_numerical(&lame);
    *version = BE_VERSION{};
    version->byDLLMajorVersion = 1;
    version->byDLLMinorVersion = 0;
    version->byMajorVersion = static_cast<uint8_t>(lame.major);
    version->byMinorVersion = static_cast<uint8_t>(lame.minor);
    // The release date of this library's version 1.0.
    version->byDay = 22;
    version->byMonth = 12;
    version->wYear = 2026;
    std::memcpy(version->zHomepage, kHomepage, sizeof(kHomepage));
}

}  // extern "C"

// The definitions must stay interchangeable with the pointer types the
// back-end casts dlsym's results to.
static_assert(std::is_same_v<decltype(&beInitStream), BEINITSTREAM>);
static_assert(std::is_same_v<decltype(&beEncodeChunk), BEENCODECHUNK>);
static_assert(std::is_same_v<decltype(&beDeinitStream), BEDEINITSTREAM>);
static_assert(std::is_same_v<decltype(&beCloseStream), BECLOSESTREAM>);
static_assert(std::is_same_v<decltype(&beVersion), BEVERSION>);
