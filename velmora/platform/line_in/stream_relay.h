// A stream read through libsndfile that can be let go of: libsndfile reads
// a pipe of ours, and a thread copies the host's descriptor into it. A read
// waiting for a writer that went quiet then ends when the line-in stops,
// instead of holding the stop for as long as the writer keeps quiet.
//
// Threads: the relay's own thread moves the bytes; Interrupt from any thread.
#pragma once

#include <thread>

namespace VelmoraNative {

class StreamRelay {
public:
    // Takes `descriptor` over. Valid() tells whether the relay runs.
    explicit StreamRelay(int descriptor);
    // Interrupts and joins; closes what the relay still holds.
    ~StreamRelay();

    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    bool Valid() const { return thread_.joinable(); }
    // The descriptor to read from, handed over once (-1 afterwards); its
    // reader closes it, after the relay has been destroyed.
    int TakeReadEnd();
    // The reader sees the end of the stream from now on.
    void Interrupt();

private:
    void Run();

    int input_ = -1;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int wake_ = -1;  // an eventfd: Interrupt
    std::thread thread_;
};

}  // namespace VelmoraNative
