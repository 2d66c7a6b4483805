// Collects the error boxes shown while it lives (instead of standard error).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "velmora/platform/message_box.h"

namespace VelmoraTest {

// Passes the platform layer a lambda that captures `this`, which is why the object can't be
// copied; the destructor sets the handler to null. Each text is copied into a list under the
// mutex, and the readers take the same mutex, so boxes may arrive from another thread.
class ErrorBoxes {
public:
    ErrorBoxes() {
        VelmoraNative::SetMessageBoxHandler([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        });
    }
    ~ErrorBoxes() { VelmoraNative::SetMessageBoxHandler(nullptr); }
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    // Returns a copy, so a test can walk it while further boxes are added.
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return texts_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        texts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

}  // namespace VelmoraTest
