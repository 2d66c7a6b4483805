// Many handles made, started, stopped and released in turn give back every
// resource they took: memory, file descriptors and threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_test_support.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VELMORA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VELMORA_LEAK_CHECK 1
#endif
#endif

namespace VelmoraTest {
namespace {

using VelmoraNative::MP3RecordingThreadWrapper;

size_t EntriesIn(const char* directory) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

TEST(ReleaseCycles, ThousandRunsGiveBackMemoryDescriptorsAndThreads) {
    ScriptedDevice device;
    device->SetDevices({{TestGuid(1), "Line In"}});
    ErrorBoxes boxes;
    TemporaryDirectory folder;
    ASSERT_FALSE(folder.Path().empty());

    auto cycle = [&](int run) {
        MP3RecordingThreadWrapper job;
        job.set_SaveLocation(HostPath(folder));
        job.set_ReservationName(u"cycle");
        job.set_Device(ToHostGuid(TestGuid(1)));
        ASSERT_TRUE(job.Start(u"%file%")) << "run " << run << ": " << ::testing::PrintToString(boxes.Texts());
        ASSERT_TRUE(device->AppendPattern(4096));
        ASSERT_TRUE(job.Stop());
        // The file numbering would otherwise probe a growing list of names.
        std::filesystem::remove(VelmoraNative::Utf16ToAnsi(job.get_CapturingFileName()));
    };
    // One run first: a sanitizer's runtime starts a thread of its own with
    // the process's first thread.
    cycle(0);
    size_t descriptors = EntriesIn("/proc/self/fd");
    size_t threads = EntriesIn("/proc/self/task");
    for (int run = 1; run <= 1000; ++run) {
        cycle(run);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(device->StartsSeen(), 1001);
    EXPECT_EQ(device->StreamsOpen(), 0);
    EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
    EXPECT_TRUE(boxes.Texts().empty());
#ifdef VELMORA_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}


long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// One job started and stopped again and again, then a thousand jobs made and
// released without a start: memory, descriptors and threads stay flat.
TEST(ReleaseCycles, TenThousandRunsOfOneJobAndAThousandJobsLeaveNothingBehind) {
    ScriptedDevice device;
    ErrorBoxes boxes;
    TemporaryDirectory folder;
    ASSERT_FALSE(folder.Path().empty());
    MP3RecordingThreadWrapper job;
    job.set_SaveLocation(HostPath(folder));
    job.set_ReservationName(u"cycle");
    auto run = [&] {
        ASSERT_TRUE(job.Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
        ASSERT_TRUE(device->AppendPattern(4096));
        ASSERT_TRUE(job.Stop());
        std::filesystem::remove(VelmoraNative::Utf16ToAnsi(job.get_CapturingFileName()));
    };
    // Warm up: allocator pools and a sanitizer's own thread settle first.
    for (int i = 0; i < 100; ++i) run();
    const size_t descriptors = EntriesIn("/proc/self/fd");
    const size_t threads = EntriesIn("/proc/self/task");
    const long resident = ResidentKiB();
    for (int i = 0; i < 10000 && !HasFatalFailure(); ++i) run();
    for (int i = 0; i < 1000; ++i) MP3RecordingThreadWrapper released;
    EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
#if defined(VELMORA_LEAK_CHECK)
    (void)resident;  // the sanitizer's quarantine holds freed memory: ask it instead
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#elif defined(__SANITIZE_THREAD__)
    (void)resident;  // the sanitizer's shadow memory grows on its own
#else
    // A leak of even 100 bytes a run would show as about a megabyte.
    EXPECT_LT(ResidentKiB() - resident, 1024);
#endif
    EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
}  // namespace VelmoraTest
