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
    // Byte k of the stream holds k % 256, as far as the ring takes it.
    void Write(size_t bytes) {
        auto data = Counting(bytes, static_cast<uint8_t>(ring.BytesWritten()));
        ring.Write(data.data(), data.size());
    }
    // The consumer takes everything complete, as the engine's pump does.
    std::vector<uint8_t> Drain() {
        const uint64_t available = ring.BytesWritten() - taken_;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_EQ(ring.Lock(static_cast<uint32_t>(taken_ % kRing), static_cast<uint32_t>(available), &p1, &n1, &p2,
                            &n2),
                  S_OK);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
        if (p2) bytes.insert(bytes.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
        ring.Unlock(p1, n1, p2, n2);
        taken_ += available;
        return bytes;
    }
    // Fills every byte of the ring (byte k holds k), in two writes taken in between.
    void FillRing() {
        Write(kRing / 2);
        Drain();
        Write(kRing / 2);
    }
    CaptureRing ring;

private:
    uint64_t taken_ = 0;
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
    FillRing();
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
    Drain();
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
    for (size_t bytes : c.writes) {
        Write(bytes);
        Drain();
    }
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
                      // 60 fit; the silence owed for the rest goes in once
                      // they are taken, and passes the last offset too.
                      NotifyCase{"MoreThanTheRingHolds", {64}, {0, 31, 59, 63}, {true, true, true, true}}),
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

// Nothing the consumer has not taken is overwritten: audio that finds no
// room is dropped and counted, and silence as long goes in before any
// later byte once the consumer frees room.
TEST_F(CaptureRingTest, AudioWithNoRoomIsDroppedCountedAndOwedAsSilence) {
    TraceLines trace;
    Write(48);
    EXPECT_EQ(ring.BytesLost(), 0u);
    Write(32);  // room for 12: the ring keeps whole frames below 64
    EXPECT_EQ(ring.BytesWritten(), 60u);
    EXPECT_EQ(ring.BytesLost(), 20u);
    Write(8);  // no room at all
    EXPECT_EQ(ring.BytesLost(), 28u);
    EXPECT_EQ(ring.BytesDropped(), 28u);
    EXPECT_EQ(ring.SilenceOwed(), 28u);
    EXPECT_EQ(ring.RoomBytes(), 0u);
    EXPECT_EQ(trace.Matching("capture overrun: "),
              (std::vector<std::string>{"capture overrun: 20 bytes lost (20 in all)",
                                        "capture overrun: 8 bytes lost (28 in all)"}));

    EXPECT_EQ(Drain(), Counting(60));  // untouched, in order
    EXPECT_EQ(ring.SilenceOwed(), 0u);  // paid into the room the consumer freed
    Write(4);
    std::vector<uint8_t> expected(28, 0);
    for (uint8_t byte : Counting(4, 88)) expected.push_back(byte);
    EXPECT_EQ(Drain(), expected);
}

TEST_F(CaptureRingTest, AudioTheConsumerTookMakesRoom) {
    Write(48);
    Drain();
    Write(60);  // 48 + 60 is more than a ring, but the first 48 were taken
    EXPECT_EQ(ring.BytesLost(), 0u);
    EXPECT_EQ(Drain(), Counting(60, 48));
}

TEST_F(CaptureRingTest, ALockedRangeIsNeverOverwritten) {
    Write(32);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(ring.Lock(0, 32, &p1, &n1, &p2, &n2), S_OK);
    auto held = std::vector<uint8_t>(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    std::vector<uint8_t> ones(48, 0xFF);
    ring.Write(ones.data(), ones.size());  // room for 32: up to the held range, a ring later
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1), held);
    EXPECT_EQ(ring.BytesWritten(), 64u);
    EXPECT_EQ(ring.BytesLost(), 16u);
    ring.Unlock(p1, n1, p2, n2);
}

// Silence that finds no room is owed like audio, but no audio was lost.
TEST_F(CaptureRingTest, SilenceWithNoRoomIsOwedNotLost) {
    Write(60);
    ring.WriteSilence(8);
    EXPECT_EQ(ring.BytesLost(), 0u);
    EXPECT_EQ(ring.SilenceOwed(), 8u);
    Drain();
    EXPECT_EQ(ring.RoomBytes(), 52u);  // the silence paid takes its room
}

// The last reads of a run still find the silence owed; a new run owes
// nothing.
TEST_F(CaptureRingTest, SilenceOwedIsPaidAfterStopAndForgottenByANewRun) {
    Write(60);
    Write(8);
    ring.SetRunning(false);
    Write(4);  // ignored while stopped
    EXPECT_EQ(Drain(), Counting(60));
    EXPECT_EQ(Drain(), std::vector<uint8_t>(8, 0));
    Write(60);
    Write(8);
    ring.SetRunning(true);
    EXPECT_EQ(ring.SilenceOwed(), 0u);
}

// A producer paced by the ring waits for room beyond the silence owed.
TEST_F(CaptureRingTest, RoomLeavesSpaceForTheSilenceOwed) {
    Write(48);
    Write(20);  // 12 fit, 8 owed
    Drain();
    EXPECT_EQ(ring.SilenceOwed(), 0u);
    EXPECT_EQ(ring.RoomBytes(), 52u);
    Write(52);
    Write(4);  // owed
    EXPECT_EQ(ring.RoomBytes(), 0u);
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
