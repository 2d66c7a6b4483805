#include "velmora/platform/threads.h"

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "velmora/platform/kernel_object.h"
#include "velmora/platform/platform_faults.h"

namespace VelmoraNative {

void CountKernelObject(int delta);  // events.cpp

namespace {

std::atomic<int> runningThreads{0};
std::atomic<unsigned> nextThreadId{1};

// Thrown by _endthreadex and caught only by the thread's own trampoline.
struct ThreadExit {
    unsigned code;
};

// Shared by the handle and the running thread, so that a detached thread
// never touches freed memory.
struct ThreadState {
    Signal finished{false};
    unsigned exitCode = 0;
};

class Thread final : public KernelObject {
public:
    Thread(std::shared_ptr<ThreadState> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread)) {}
    ~Thread() override {
        // Join a finished thread so its resources go at once; a thread still
        // running keeps its state alive through its own reference.
        if (thread_.joinable()) {
            if (state_->finished.Wait(0, false))
                thread_.join();
            else
                thread_.detach();
        }
    }
    bool Wait(uint32_t milliseconds) override {
        if (!state_->finished.Wait(milliseconds, false)) return false;
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        return true;
    }

private:
    std::shared_ptr<ThreadState> state_;
    std::thread thread_;
};

void RunThread(const std::shared_ptr<ThreadState>& state, ThreadStartRoutine start, void* arg) {
    unsigned code = 0;
    try {
        code = start(arg);
    } catch (const ThreadExit& exit) {
        code = exit.code;
    }
    state->exitCode = code;
    --runningThreads;
    state->finished.Set();
}

}  // namespace

uintptr_t _beginthreadex(void*, unsigned, ThreadStartRoutine start, void* arg, unsigned,
                         unsigned* threadId) {
    if (!start || PlatformFaults::ShouldFail(PlatformFaults::Service::BeginThread)) return 0;
    auto state = std::make_shared<ThreadState>();
    ++runningThreads;
    std::thread thread;
    try {
        thread = std::thread(RunThread, state, start, arg);
    } catch (const std::system_error&) {
        --runningThreads;
        return 0;
    }
    auto* handle = new (std::nothrow) Thread(state, std::move(thread));
    if (!handle) {
        // Cannot hand out a handle: let the thread run to its end unowned.
        thread.detach();
        return 0;
    }
    CountKernelObject(+1);
    if (threadId) *threadId = nextThreadId++;
    return reinterpret_cast<uintptr_t>(static_cast<KernelObject*>(handle));
}

void _endthreadex(unsigned exitCode) { throw ThreadExit{exitCode}; }

int RunningThreadCount() { return runningThreads.load(); }

}  // namespace VelmoraNative
