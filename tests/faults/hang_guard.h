// A guard against hangs only: if the scope it watches is not left within the
// limit, the process ends with a message naming the step, instead of the test
// runner's timeout killing it without one. Nothing is measured against it.
// `onHang` runs first (a frozen volume thawed, so that it does not stay so).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace VelmoraTest {

inline constexpr auto kHangLimit = std::chrono::seconds(120);

class HangGuard {
public:
    explicit HangGuard(std::string step, std::function<void()> onHang = {})
        : step_(std::move(step)), onHang_(std::move(onHang)) {
        watcher_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!left_.wait_for(lock, kHangLimit, [this] { return done_; })) {
                if (onHang_) onHang_();
                std::fprintf(stderr, "hang: \"%s\" did not return\n", step_.c_str());
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        left_.notify_all();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string step_;
    std::function<void()> onHang_;
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;  // guarded by mutex_
    std::thread watcher_;
};

}  // namespace VelmoraTest
