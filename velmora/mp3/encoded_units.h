// Cuts the encoder's output into the units the file writer keeps or drops
// whole: MPEG audio frames (and an ID3v2 tag) when the output is an MPEG
// stream, otherwise each piece the encoder produced. A unit is never split,
// so that dropping units never leaves a torn frame in the file.
//
// Threads: used by one thread at a time (the one that encodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace VelmoraNative {

// The length of the MPEG audio frame whose 4-byte header is at `header`;
// 0 when those bytes are no valid header (free-format frames included).
size_t MpegFrameLength(const uint8_t* header);

class EncodedUnits {
public:
    using Sink = std::function<void(std::vector<uint8_t>&& unit)>;

    // Takes one piece of encoder output; hands on every unit completed.
    void Add(const uint8_t* data, size_t bytes, const Sink& sink);
    // Hands on what is left, as one unit, at the end of the stream.
    void Finish(const Sink& sink);

private:
    enum class Form { Unknown, Frames, Pieces };

    void CutFrames(const Sink& sink);

    Form form_ = Form::Unknown;
    std::vector<uint8_t> staged_;  // the start of a unit not yet complete
};

}  // namespace VelmoraNative
