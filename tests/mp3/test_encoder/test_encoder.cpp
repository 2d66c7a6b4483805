// A BladeEnc-interface library whose "encoding" is a readable record of what
// it was given (see test_encoder_bench.h). Built as liblame_enc.so and
// libBladeEnc.so, and once without beVersion.
#include <algorithm>
#include <cstring>

#include "test_encoder/test_encoder_bench.h"

using namespace VelmoraNative::BladeEnc;

// Plays an encoder for the MP3 job and writes records that a test can decode instead of audio. A
// job opens a stream, encodes chunks, flushes and closes; each of these calls takes the bench's
// mutex and logs its name before judging its arguments, so refused calls are on record too. The
// bench's script fields choose statuses and sizes, while the per-stream sample count gathered by
// encoding ends up in the flush record.
#define TEST_ENCODER_EXPORT __attribute__((visibility("default")))

namespace {

struct Stream {
    HBE_STREAM handle = 0;
    uint32_t samplesEncoded = 0;
};

TestEncoderBench bench;
std::vector<Stream> streams;  // guarded by bench.mutex
uint32_t streamsCreated = 0;  // guarded by bench.mutex

// The caller must hold bench.mutex. The pointer leads into the vector, so it is good only until a
// stream is added or erased.
Stream* Find(HBE_STREAM handle) {
    auto found = std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.handle == handle; });
    return found == streams.end() ? nullptr : &*found;
}

// Returns the position after the four bytes so that calls can be chained. Shifting keeps the order
// little-endian on every host: 2304 (0x900) becomes 00 09 00 00.
uint8_t* PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// A four-byte count and two bytes per sample: 2304 samples need 4612 bytes.
uint32_t RecordBytes(uint32_t samples) { return 4 + 2 * samples; }

}  // namespace

extern "C" {

TEST_ENCODER_EXPORT TestEncoderBench* test_encoder_bench() { return &bench; }

TEST_ENCODER_EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                          HBE_STREAM* stream) {
    std::lock_guard lock(bench.mutex);
    bench.calls.emplace_back("init");
    // Copied before the scripted status is looked at, so a refused init still shows its
    // configuration.
    std::memcpy(bench.config.data(), config, sizeof(BE_CONFIG));
    if (bench.initStatus != BE_ERR_SUCCESSFUL) return bench.initStatus;
    // The counter never goes back, so closing a stream does not free its handle value for the next
    // one.
    const HBE_STREAM handle = bench.firstHandle + streamsCreated++;
    streams.push_back({handle, 0});
    ++bench.openStreams;
    *stream = handle;
    *samplesPerChunk = bench.samplesPerChunk;
    // Exact, so that a job writing past what it allocated trips the sanitizer;
    // never less than the flush record.
    *outputBufferSize = bench.bufferSize.value_or(std::max(RecordBytes(bench.samplesPerChunk), 8u));
    return BE_ERR_SUCCESSFUL;
}

TEST_ENCODER_EXPORT uint32_t beEncodeChunk(HBE_STREAM handle, uint32_t sampleCount, const int16_t* samples,
                                           uint8_t* output, uint32_t* outputLength) {
    std::lock_guard lock(bench.mutex);
    bench.calls.emplace_back("encode");
    bench.chunkSamples.push_back(sampleCount);
    Stream* stream = Find(handle);
    if (!stream) return BE_ERR_INVALID_HANDLE;
    if (sampleCount > bench.samplesPerChunk) return BE_ERR_BUFFER_TOO_SMALL;
    // The size already includes this call, refused ones too. With failEncodeCall at 3 the third
    // call fails and the fourth passes; 0 never matches, as the size is at least 1 here.
    if (bench.failEncoding || bench.chunkSamples.size() == bench.failEncodeCall) return BE_ERR_INVALID_FORMAT;
    uint8_t* out = PutU32(output, sampleCount);
    std::memcpy(out, samples, 2 * size_t{sampleCount});
    stream->samplesEncoded += sampleCount;
    *outputLength = RecordBytes(sampleCount);
    return BE_ERR_SUCCESSFUL;
}

TEST_ENCODER_EXPORT uint32_t beDeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* outputLength) {
    std::lock_guard lock(bench.mutex);
    bench.calls.emplace_back("deinit");
    Stream* stream = Find(handle);
    if (!stream) return BE_ERR_INVALID_HANDLE;
    // The stream stays listed after the flush; only beCloseStream removes it.
    PutU32(PutU32(output, 0), stream->samplesEncoded);
    *outputLength = 8;
    return bench.deinitStatus;
}

TEST_ENCODER_EXPORT uint32_t beCloseStream(HBE_STREAM handle) {
    std::lock_guard lock(bench.mutex);
    bench.calls.emplace_back("close");
    auto found = std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.handle == handle; });
    if (found == streams.end()) return BE_ERR_INVALID_HANDLE;
    streams.erase(found);
    --bench.openStreams;
    return BE_ERR_SUCCESSFUL;
}

#ifndef TEST_ENCODER_WITHOUT_VERSION
TEST_ENCODER_EXPORT void beVersion(BE_VERSION* version) {
    *version = BE_VERSION{};
    version->byDLLMajorVersion = 1;
}
#endif
}
