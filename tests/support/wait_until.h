// Polls a condition that another thread makes true; false if it never does.
// A guard against hangs, not a timing measurement.
#pragma once

#include <chrono>
#include <thread>

namespace VelmoraTest {

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace VelmoraTest
