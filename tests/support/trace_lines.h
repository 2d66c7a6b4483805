// Collects the trace lines sent while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "velmora/platform/trace.h"

namespace VelmoraTest {

// Hands the platform layer a sink that copies each line into a list under the mutex, and sets the
// sink to null on destruction.
class TraceLines {
public:
    TraceLines() {
        VelmoraNative::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~TraceLines() { VelmoraNative::SetTraceSink(nullptr); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that begin with `prefix`.
    std::vector<std::string> Matching(std::string_view prefix) const {
        std::vector<std::string> out;
        // Lines() returns a copy, so the search runs without the lock. rfind from position 0 can
        // match only at the start: "rec" finds "rec 1" but not "a rec".
        for (auto& line : Lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace VelmoraTest
