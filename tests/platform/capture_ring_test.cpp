// The capture ring: cursors, one or two pieces per lock, notifications for
// every offset passed, and loss accounting.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "support/case_name.h"
#include "support/trace_lines.h"
#include "velmora/platform/capture/capture_ring.h"
#include "velmora/platform/events.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

constexpr uint32_t kRing = 64;

std::vector<uint8_t> Counting(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class CaptureRingTest : public ::testing::Test {
protected:
    CaptureRingTest() : ring(kRing, 4) { ring.SetRunning(true); }
    void Write(size_t bytes) {
        auto data = Counting(bytes, static_cast<uint8_t>(ring.BytesWritten()));
        ring.Write(data.data(), data.size());
    }
    CaptureRing ring;
};

struct LockCase {
    uint32_t offset, bytes;
    uint32_t length1, length2;
    bool secondPiece;
};

// Short names in test listings.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.offset << "+" << c.bytes; }

class RingLockTest : public CaptureRingTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RingLockTest, SplitsAtTheEndOfTheRing) {
    const LockCase& c = GetParam();
    Write(kRing);
    void *p1 = nullptr, *p2 = reinterpret_cast<void*>(1);
    uint32_t n1 = 0, n2 = 99;
    ASSERT_EQ(ring.Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2), S_OK);
    EXPECT_EQ(n1, c.length1);
    EXPECT_EQ(n2, c.length2);
    EXPECT_EQ(*static_cast<uint8_t*>(p1), c.offset);  // ring byte k holds k
    if (c.secondPiece) {
        ASSERT_NE(p2, nullptr);
        EXPECT_EQ(*static_cast<uint8_t*>(p2), 0);
    } else {
        EXPECT_EQ(p2, nullptr);
    }
    ring.Unlock(p1, n1, p2, n2);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RingLockTest,
                         ::testing::Values(LockCase{0, 16, 16, 0, false}, LockCase{48, 16, 16, 0, false},
                                           LockCase{56, 16, 8, 8, true}, LockCase{4, 60, 60, 0, false},
                                           LockCase{60, 64, 4, 60, true}, LockCase{0, 64, 64, 0, false}));

TEST_F(CaptureRingTest, RefusesLocksOutsideTheRing) {
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(ring.Lock(kRing, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.Lock(0, kRing + 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.Lock(0, 4, nullptr, &n1, &p2, &n2), DSERR_INVALIDPARAM);
}

TEST_F(CaptureRingTest, CursorsFollowTheBytesWrittenAroundTheRing) {
    uint32_t capture = 1, read = 1;
    ring.Positions(&capture, &read);
    EXPECT_EQ(read, 0u);
    Write(40);
    ring.Positions(&capture, &read);
    EXPECT_EQ(read, 40u);
    EXPECT_EQ(capture, 40u);
    Write(40);
    ring.Positions(nullptr, &read);
    EXPECT_EQ(read, 16u);
}

TEST_F(CaptureRingTest, WritesAreIgnoredWhileStopped) {
    ring.SetRunning(false);
    Write(16);
    EXPECT_EQ(ring.BytesWritten(), 0u);
    EXPECT_FALSE(ring.WaitForRoom(4));
}

struct NotifyCase {
    const char* name;
    std::vector<size_t> writes;
    std::vector<uint32_t> offsets;
    std::vector<bool> signalled;
};

// Short names in test listings.
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

class RingNotificationTest : public CaptureRingTest, public ::testing::WithParamInterface<NotifyCase> {};

// An offset fires once the byte at it is complete; every offset one write
// passes fires, the ring's end included.
TEST_P(RingNotificationTest, SignalsEveryOffsetPassed) {
    const NotifyCase& c = GetParam();
    std::vector<HANDLE> events;
    std::vector<DSBPOSITIONNOTIFY> positions;
    for (uint32_t offset : c.offsets) {
        events.push_back(CreateEventA(nullptr, false, false, nullptr));
        positions.push_back({offset, events.back()});
    }
    ASSERT_EQ(ring.SetNotifications(positions.data(), static_cast<uint32_t>(positions.size())), S_OK);
    for (size_t bytes : c.writes) Write(bytes);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0, c.signalled[i]) << "offset " << c.offsets[i];
        CloseHandle(events[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crossings, RingNotificationTest,
    ::testing::Values(NotifyCase{"OneShort", {15}, {15, 31}, {false, false}},
                      NotifyCase{"Reached", {16}, {15, 31}, {true, false}},
                      NotifyCase{"SeveralInOneStep", {40}, {15, 31, 47}, {true, true, false}},
                      NotifyCase{"AcrossTheEnd", {56, 16}, {63, 3, 31}, {true, true, true}},
                      NotifyCase{"WholeRingAtOnce", {64}, {0, 31, 63}, {true, true, true}}),
    CaseName());

TEST_F(CaptureRingTest, PeriodFollowsTheNotificationSpacing) {
    EXPECT_EQ(ring.PeriodBytes(), 4u);  // a sixteenth of 64
    DSBPOSITIONNOTIFY positions[4] = {{15, nullptr}, {31, nullptr}, {47, nullptr}, {63, nullptr}};
    ring.SetNotifications(positions, 4);
    EXPECT_EQ(ring.PeriodBytes(), 16u);
}

TEST_F(CaptureRingTest, RefusesOffsetsOutsideTheRing) {
    DSBPOSITIONNOTIFY position{kRing, nullptr};
    EXPECT_EQ(ring.SetNotifications(&position, 1), DSERR_INVALIDPARAM);
}

TEST_F(CaptureRingTest, OverwritingUntakenAudioIsCountedAndTraced) {
    TraceLines trace;
    Write(48);
    EXPECT_EQ(ring.BytesLost(), 0u);
    Write(32);  // 16 bytes more than a ring ahead of the consumer
    EXPECT_EQ(ring.BytesLost(), 16u);
    Write(8);
    EXPECT_EQ(ring.BytesLost(), 24u);
    auto lines = trace.Matching("capture overrun: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "capture overrun: 8 bytes lost (24 in all)");
}

TEST_F(CaptureRingTest, AudioTheConsumerTookIsNotLost) {
    Write(48);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(ring.Lock(0, 48, &p1, &n1, &p2, &n2), S_OK);
    ring.Unlock(p1, n1, p2, n2);
    Write(64);  // reaches byte 48 + 64 = 112 = 48 + a ring: nothing untaken overwritten
    EXPECT_EQ(ring.BytesLost(), 0u);
}

TEST_F(CaptureRingTest, ALockedRangeIsNeverOverwritten) {
    Write(32);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(ring.Lock(0, 32, &p1, &n1, &p2, &n2), S_OK);
    auto held = std::vector<uint8_t>(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    std::vector<uint8_t> ones(48, 0xFF);
    ring.Write(ones.data(), ones.size());  // bytes 32..79: 64..79 would land on the held range
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1), held);
    EXPECT_EQ(ring.BytesLost(), 16u);
    ring.Unlock(p1, n1, p2, n2);
}

// One write that both drops bytes aimed at the held range and overwrites
// older bytes the consumer never took loses the two sets together.
TEST_F(CaptureRingTest, DroppedAndOverwrittenBytesOfOneWriteAreBothCounted) {
    TraceLines trace;
    Write(32);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(ring.Lock(0, 16, &p1, &n1, &p2, &n2), S_OK);
    Write(56);  // bytes 32..87: 64..79 would land on the held 0..15, 16..23 are overwritten untaken
    EXPECT_EQ(ring.BytesLost(), 24u);
    EXPECT_EQ(trace.Matching("capture overrun: ").at(0), "capture overrun: 24 bytes lost (24 in all)");
    ring.Unlock(p1, n1, p2, n2);
}

TEST_F(CaptureRingTest, DeviceSideLossIsCountedWithItsCause) {
    TraceLines trace;
    ring.ReportLoss(4096, "overrun");
    EXPECT_EQ(ring.BytesLost(), 4096u);
    EXPECT_EQ(trace.Matching("capture overrun: ").at(0), "capture overrun: 4096 bytes lost (4096 in all): overrun");
    ring.ReportDeviceLost("unplugged");
    EXPECT_TRUE(ring.DeviceLost());
}

TEST_F(CaptureRingTest, WaitForRoomKeepsTheProducerBelowAFullRing) {
    Write(56);
    std::atomic<bool> gotRoom{false};
    std::thread producer([&] { gotRoom = ring.WaitForRoom(8); });
    // 56 + 8 would fill the ring, which reads as empty: the producer waits
    // until the consumer takes something.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gotRoom.load());
    void *p1, *p2;
    uint32_t n1, n2;
    ring.Lock(0, 8, &p1, &n1, &p2, &n2);
    ring.Unlock(p1, n1, p2, n2);
    producer.join();
    EXPECT_TRUE(gotRoom.load());
}

TEST_F(CaptureRingTest, StoppingReleasesAWaitingProducer) {
    Write(60);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = ring.WaitForRoom(8) ? 1 : 0; });
    ring.SetRunning(false);
    producer.join();
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
}  // namespace VelmoraTest
