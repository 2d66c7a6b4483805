// Moving what a record stream holds into a sink. pa_stream_peek gives the
// next fragment without copying it; a fragment with no data but a length is
// a hole (the server had nothing for that stretch) and must be dropped like
// data — we write silence for it so the timeline stays whole. No data and no
// length: nothing more to read now, and nothing to drop.
//
// Threads: the stream's loop thread.
#pragma once

#include <cstddef>

#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

// The peek/drop pair of a record stream; a seam for tests.
class RecordedData {
public:
    virtual ~RecordedData() = default;
    virtual int Peek(const void** data, size_t* bytes) = 0;
    virtual int Drop() = 0;
};

// Drains what is readable now into `sink` in pieces of at most `pieceBytes`,
// never more than the sink has room for: the rest stays with the server.
// `consumed` carries how much of the current fragment was delivered, from one
// call to the next. With a null sink the fragments are dropped unseen.
// Returns 0 when everything was drained, 1 when the sink ran out of room, or
// the negative status of the peek or drop that failed.
int DrainRecorded(RecordedData& recorded, FrameSink* sink, size_t pieceBytes, size_t& consumed,
                  size_t frameBytes = 1);

}  // namespace VelmoraNative
