// An eventfd that a capture thread polls next to its device's descriptors,
// so that Stop can interrupt a wait at once. Signal from any thread; Clear
// only while no thread polls it.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace VelmoraNative {

class WakeEvent {
public:
    WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeEvent() {
        if (fd_ >= 0) close(fd_);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal() const {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
    }
    void Clear() const {
        uint64_t count;
        [[maybe_unused]] ssize_t got = read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

}  // namespace VelmoraNative
