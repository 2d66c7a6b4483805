/*
 * Drives an already opened encoder stream over a whole PCM buffer and joins the bytes of all calls
 * in order. One output buffer serves each call, so its bytes are copied out before the next. A
 * failed chunk ends the run without a flush; otherwise the stream is left flushed but still open,
 * for its owner to close.
 */
#include "encoder_library.h"

namespace VelmoraTest {

std::vector<uint8_t> EncodeAll(const OpenedStream& stream, std::span<const int16_t> pcm) {
    std::vector<uint8_t> encoded;
    // Sized exactly, so that a write past the reported size is caught by
    // AddressSanitizer.
    std::vector<uint8_t> output(stream.outputBufferSize);
    auto append = [&](uint32_t length) {
        EXPECT_LE(length, output.size());
        encoded.insert(encoded.end(), output.begin(), output.begin() + length);
    };
    // Counts single values, not frames: 5000 values at 2304 a chunk go as 2304, 2304 and 392. A
    // step of 0 would never end.
    for (size_t at = 0; at < pcm.size(); at += stream.samplesPerChunk) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(stream.samplesPerChunk, pcm.size() - at));
        uint32_t length = 0;
        const uint32_t status = stream.library.encode(stream.handle, count, pcm.data() + at, output.data(), &length);
        if (status != BladeEnc::BE_ERR_SUCCESSFUL) {
            ADD_FAILURE() << "beEncodeChunk at sample " << at << ": status " << status;
            return encoded;
        }
        append(length);
    }
    uint32_t length = 0;
    const uint32_t status = stream.library.deinit(stream.handle, output.data(), &length);
    if (status != BladeEnc::BE_ERR_SUCCESSFUL) ADD_FAILURE() << "beDeinitStream: status " << status;
    append(length);
    return encoded;
}

}  // namespace VelmoraTest
