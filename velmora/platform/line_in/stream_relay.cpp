#include "velmora/platform/line_in/stream_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace VelmoraNative {
namespace {

constexpr size_t kChunk = 64 * 1024;

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

bool MakeNonBlocking(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Until `descriptor` is ready for `events`; false when woken to stop.
bool WaitFor(int descriptor, short events, int wake) {
    while (true) {
        pollfd fds[2] = {{descriptor, events, 0}, {wake, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

}  // namespace

StreamRelay::StreamRelay(int descriptor) : input_(descriptor) {
    int ends[2];
    if (input_ < 0 || pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0 || !MakeNonBlocking(input_) || !MakeNonBlocking(writeEnd_)) return;
    thread_ = std::thread([this] { Run(); });
}

StreamRelay::~StreamRelay() {
    Interrupt();
    if (thread_.joinable()) thread_.join();
    CloseIfOpen(input_);
    CloseIfOpen(writeEnd_);
    CloseIfOpen(readEnd_);
    CloseIfOpen(wake_);
}

int StreamRelay::TakeReadEnd() {
    int end = readEnd_;
    readEnd_ = -1;
    return end;
}

void StreamRelay::Interrupt() {
    if (wake_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
}

void StreamRelay::Run() {
    std::vector<char> buffer(kChunk);
    while (WaitFor(input_, POLLIN, wake_)) {
        ssize_t got = read(input_, buffer.data(), buffer.size());
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;  // the writer's end, or an error: the end of the stream
        size_t sent = 0;
        while (sent < static_cast<size_t>(got)) {
            if (!WaitFor(writeEnd_, POLLOUT, wake_)) {
                sent = SIZE_MAX;
                break;
            }
            // The reader's end stays open while we run (its owner destroys
            // us first), so no SIGPIPE.
            ssize_t put = write(writeEnd_, buffer.data() + sent, static_cast<size_t>(got) - sent);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (put < 0) {
                sent = SIZE_MAX;
                break;
            }
            sent += static_cast<size_t>(put);
        }
        if (sent == SIZE_MAX) break;
    }
    // The reader sees the end once what was written has been read.
    CloseIfOpen(writeEnd_);
}

}  // namespace VelmoraNative
