/*
 * Moves record fragments into a sink piece by piece; given a sink, it drops a fragment only once
 * that has been delivered whole.
 */
#include "velmora/platform/pulse/pulse_drain.h"

#include <algorithm>
#include <cstdint>

namespace VelmoraNative {

int DrainRecorded(RecordedData& recorded, FrameSink* sink, size_t pieceBytes, size_t& consumed, size_t frameBytes) {
    // At least 1: a piece of 0 would loop forever, and a frame of 0 would divide by zero.
    pieceBytes = std::max<size_t>(pieceBytes, 1);
    frameBytes = std::max<size_t>(frameBytes, 1);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (int status = recorded.Peek(&data, &bytes); status < 0) return status;
        if (bytes == 0) return 0;
        consumed = std::min(consumed, bytes);
        // Record fragments hold whole frames: the server queues them aligned
        // to the frame size of the stream's sample format.
        if (sink) {
            size_t room = sink->RoomBytes();
            // With room for 10 bytes and frames of 4, only 8 are used, so no frame is split when
            // the sink fills up.
            room -= room % frameBytes;
            size_t end = consumed + std::min(room, bytes - consumed);
            for (; consumed < end;) {
                size_t piece = std::min(pieceBytes, end - consumed);
                if (data)
                    sink->Write(static_cast<const uint8_t*>(data) + consumed, piece);
                else
                    sink->WriteSilence(piece);
                consumed += piece;
            }
            // The fragment is not dropped, so the next call peeks it again and goes on at
            // consumed.
            if (consumed < bytes) return 1;
        }
        consumed = 0;
        if (int status = recorded.Drop(); status < 0) return status;
    }
}

}  // namespace VelmoraNative
