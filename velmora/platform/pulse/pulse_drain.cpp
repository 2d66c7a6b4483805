#include "velmora/platform/pulse/pulse_drain.h"

#include <algorithm>
#include <cstdint>

namespace VelmoraNative {

int DrainRecorded(RecordedData& recorded, FrameSink* sink, size_t pieceBytes) {
    pieceBytes = std::max<size_t>(pieceBytes, 1);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (int status = recorded.Peek(&data, &bytes); status < 0) return status;
        if (bytes == 0) return 0;
        // Record fragments hold whole frames: the server queues them aligned
        // to the frame size of the stream's sample format.
        for (size_t done = 0; sink && done < bytes;) {
            size_t piece = std::min(pieceBytes, bytes - done);
            if (data)
                sink->Write(static_cast<const uint8_t*>(data) + done, piece);
            else
                sink->WriteSilence(piece);
            done += piece;
        }
        if (int status = recorded.Drop(); status < 0) return status;
    }
}

}  // namespace VelmoraNative
