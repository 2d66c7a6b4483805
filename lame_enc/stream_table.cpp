/*
 * Owns encoder streams under numeric handles. Find lends a raw pointer that stays good until
 * Remove takes that handle out and passes ownership to the caller.
 */
#include "lame_enc/stream_table.h"

namespace VelmoraNative::LameEnc {

using BladeEnc::HBE_STREAM;

HBE_STREAM StreamTable::Add(std::unique_ptr<EncoderStream> stream) {
    std::lock_guard lock(mutex_);
    // Terminates: memory runs out long before 2^32 - 1 streams are open.
    while (next_ == 0 || streams_.contains(next_)) ++next_;
    // After 4294967295 this wraps to 0, which the loop above skips next time.
    const HBE_STREAM handle = next_++;
    streams_.emplace(handle, std::move(stream));
    return handle;
}

EncoderStream* StreamTable::Find(HBE_STREAM handle) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(handle);
    return found == streams_.end() ? nullptr : found->second.get();
}

std::unique_ptr<EncoderStream> StreamTable::Remove(HBE_STREAM handle) {
    // Callers destroy the result after the lock is released, so closing an encoder doesn't block
    // other handles.
    std::unique_ptr<EncoderStream> stream;
    std::lock_guard lock(mutex_);
    if (auto node = streams_.extract(handle)) stream = std::move(node.mapped());
    return stream;
}

StreamTable& OpenStreams() {
    static StreamTable table;
    return table;
}

}  // namespace VelmoraNative::LameEnc
