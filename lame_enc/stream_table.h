// The open encoder streams of the process, by handle.
//
// Threads: the table itself is safe to use from any thread. A stream found
// here is used without the table's lock, so the caller's contract applies:
// one stream is used (encoded, flushed, closed) by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "lame_enc/encoder_stream.h"

namespace VelmoraNative::LameEnc {

class StreamTable {
public:
    // The new stream's handle: never 0, never one in use, and not one closed
    // recently (handles run up through all 2^32 - 1 values before repeating).
    BladeEnc::HBE_STREAM Add(std::unique_ptr<EncoderStream> stream);

    // The stream, or nullptr for a handle that names no open stream.
    EncoderStream* Find(BladeEnc::HBE_STREAM handle) const;

    // The stream taken out of the table, or nullptr if it was not in it.
    std::unique_ptr<EncoderStream> Remove(BladeEnc::HBE_STREAM handle);

private:
    mutable std::mutex mutex_;
    std::unordered_map<BladeEnc::HBE_STREAM, std::unique_ptr<EncoderStream>> streams_;
    BladeEnc::HBE_STREAM next_ = 1;
};

// The table behind the exported entry points.
StreamTable& OpenStreams();

}  // namespace VelmoraNative::LameEnc
