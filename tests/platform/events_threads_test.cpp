// Events, waits and threads.
#include <gtest/gtest.h>

#include <atomic>

#include "velmora/platform/events.h"
#include "velmora/platform/threads.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Drives events through signalling, waiting, resetting and closing, then uses them to control
// threads. A wait with a zero timeout serves as a poll of a handle's state. The thread tests hold
// a new thread at an event, look at it while it is certainly running, and then release it. They
// learn that it has ended from its handle or from RunningThreadCount returning to its earlier
// value.
TEST(EventsTest, AutoResetEventReleasesOneWaitPerSignal) {
    HANDLE event = CreateEventA(nullptr, false, false, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    SetEvent(event);  // signals fold into one
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // The wait above consumed the one pending signal and reset the event, although SetEvent was
    // called twice.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(EventsTest, ManualResetEventStaysSignalled) {
    // Created signalled. Waits do not consume a manual-reset signal, so both succeed until
    // ResetEvent clears it.
    HANDLE event = CreateEventA(nullptr, true, true, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(EventsTest, NullHandlesFail) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
}

// Shared between a test and its thread. The test sets go before starting the thread; stage is
// atomic because one side writes it while the other may read it.
struct ThreadWork {
    HANDLE go;
    std::atomic<int> stage{0};
};

TEST(ThreadsTest, EndthreadexEndsTheThreadAndRunsDestructors) {
    // Writes 2 after the routine has written 1. A final stage of 1 would mean the thread ended
    // without unwinding its stack.
    struct Guard {
        std::atomic<int>& stage;
        ~Guard() { stage = 2; }
    };
    ThreadWork work;
    work.go = CreateEventA(nullptr, false, false, nullptr);
    // Taken before the thread starts, so the later comparison holds whatever other threads already
    // run.
    int running = RunningThreadCount();
    auto routine = [](void* arg) -> unsigned {
        auto* w = static_cast<ThreadWork*>(arg);
        Guard guard{w->stage};
        WaitForSingleObject(w->go, INFINITE);
        w->stage = 1;
        // Does not return, which is why the routine needs no return statement.
        _endthreadex(7);
    };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, &work, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    // The thread is still held at go, and a thread's handle is not signalled while it runs.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(work.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(work.stage.load(), 2);
    EXPECT_EQ(RunningThreadCount(), running);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(work.go);
}

TEST(ThreadsTest, ClosingARunningThreadsHandleLetsItFinish) {
    ThreadWork work;
    work.go = CreateEventA(nullptr, false, false, nullptr);
    int running = RunningThreadCount();
    auto routine = [](void* arg) -> unsigned {
        auto* w = static_cast<ThreadWork*>(arg);
        WaitForSingleObject(w->go, INFINITE);
        w->stage = 1;
        return 0;
    };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, &work, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    // The thread cannot have passed go yet, so the handle is closed while it is running.
    CloseHandle(thread);
    // With the handle gone, the thread's end can be seen only through the running count. The test
    // must wait for it, because the thread uses work, which lives on this stack.
    SetEvent(work.go);
    while (RunningThreadCount() != running) std::this_thread::yield();
    EXPECT_EQ(work.stage.load(), 1);
    CloseHandle(work.go);
}

}  // namespace
}  // namespace VelmoraTest
