// The capture stream: ring sizing, notifications, and the pump's delivery of
// every captured byte exactly once, in order, across ring wraps.
#include <gtest/gtest.h>

#include "support/case_name.h"
#include "probe_job.h"
#include "support/error_boxes.h"
#include "support/scripted_device.h"
#include "support/trace_lines.h"
#include "support/wait_until.h"
#include "velmora/engine/error_texts.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// True when `bytes` is the counting pattern from position 0.
::testing::AssertionResult IsPatternFromStart(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != ScriptedCapture::PatternByte(i))
            return ::testing::AssertionFailure() << "byte " << i << " of " << bytes.size() << " is out of order";
    return ::testing::AssertionSuccess();
}

class CaptureStreamTest : public ::testing::Test {
protected:
    ScriptedDevice device;
    ErrorBoxes boxes;
};

struct SizingRun {
    uint16_t channels;
    uint32_t block;
    uint32_t ring;
};

// The block is an eighth of a second of the format being captured, whatever
// the job captured before.
TEST_F(CaptureStreamTest, RingIsSizedForTheFormatOfEachRun) {
    const SizingRun runs[] = {{2, 22048, 352768}, {1, 11024, 176384}, {1, 11024, 176384},
                              {2, 22048, 352768}, {2, 22048, 352768}, {1, 11024, 176384}};
    ProbeJob job;
    for (const SizingRun& run : runs) {
        job.channels = run.channels;
        ASSERT_TRUE(job.Start("x"));
        EXPECT_EQ(job.NotifySize(), run.block) << run.channels << " channels";
        EXPECT_EQ(job.RingSize(), run.ring);
        EXPECT_EQ(device->LastFormat().channels, run.channels);
        EXPECT_EQ(job.Format().nBlockAlign, 2 * run.channels);
        EXPECT_EQ(job.Format().nAvgBytesPerSec, 44100u * 2 * run.channels);
        job.Stop();
    }
}

TEST_F(CaptureStreamTest, NotificationsSitAtTheLastByteOfEachBlock) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    for (int k = 1; k <= ProbeJob::NUM_REC_NOTIFICATIONS; ++k) {
        EXPECT_EQ(job.Positions()[k - 1].dwOffset, k * job.NotifySize() - 1);
        EXPECT_EQ(job.Positions()[k - 1].hEventNotify, job.NotifyEvent());
    }
    EXPECT_EQ(device->LastPeriodBytes(), job.NotifySize());
    job.Stop();
}

TEST_F(CaptureStreamTest, FirstDeliveryIsOneWholeBlock) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    device->AppendPattern(block - 4);  // one frame short: no notification yet
    device->AppendPattern(4);
    ASSERT_TRUE(job.WaitForBytes(block));
    EXPECT_EQ(job.Pieces().front(), block);
    job.Stop();
}

// The worker falls `behind` blocks behind (held inside the write hook) and
// then catches up: every byte arrives once, in order, in whole blocks.
class DelayedWorkerTest : public CaptureStreamTest, public ::testing::WithParamInterface<int> {};

TEST_P(DelayedWorkerTest, DeliversEveryByteOnceInOrder) {
    const int behind = GetParam();
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    size_t appended = 0;
    // Go round the ring a few times, holding the worker at every round.
    for (int round = 0; round < 5; ++round) {
        job.Hold();
        int calls = job.WriteCalls();
        device->AppendPattern(block);
        appended += block;
        ASSERT_TRUE(job.WaitForWriteCalls(calls + 1));
        for (int i = 0; i < behind; ++i) device->AppendPattern(block);
        appended += static_cast<size_t>(behind) * block;
        job.Release();
        ASSERT_TRUE(job.WaitForBytes(appended));
    }
    job.Stop();
    const auto bytes = job.Bytes();
    EXPECT_EQ(bytes.size(), appended);
    EXPECT_TRUE(IsPatternFromStart(bytes));
    for (uint32_t piece : job.Pieces()) EXPECT_EQ(piece % block, 0u) << "a piece of " << piece << " bytes";
    EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(UpToFifteenBlocks, DelayedWorkerTest, ::testing::Values(0, 1, 7, 14, 15));

TEST_F(CaptureStreamTest, ARangePastTheRingsEndComesAsTwoPieces) {
    ProbeJob job;
    TraceLines trace;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    device->AppendPattern(14 * block);
    ASSERT_TRUE(job.WaitForBytes(14 * block));
    job.Hold();
    int calls = job.WriteCalls();
    device->AppendPattern(block);  // block 14: the worker takes it and is held
    ASSERT_TRUE(job.WaitForWriteCalls(calls + 1));
    device->AppendPattern(3 * block);  // blocks 15, 0 and 1: across the end
    size_t callsBefore = job.Pieces().size();
    job.Release();
    ASSERT_TRUE(job.WaitForBytes(18 * block));
    job.Stop();

    auto pieces = job.Pieces();
    ASSERT_EQ(pieces.size(), callsBefore + 3);
    EXPECT_EQ(pieces[callsBefore], block);          // block 14
    EXPECT_EQ(pieces[callsBefore + 1], block);      // block 15, up to the end
    EXPECT_EQ(pieces[callsBefore + 2], 2 * block);  // blocks 0 and 1
    EXPECT_EQ(job.ReadCursor(), 2 * block);  // old cursor plus both pieces, modulo the ring
    EXPECT_TRUE(IsPatternFromStart(job.Bytes()));
    // The trace reports only the first piece of the wrapped lock.
    auto captured = trace.Matching("Captured=");
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.back(), "Captured=22048 BufferSize=352768");
}

// The end of a programme is kept: the last drain takes every whole frame
// after the last whole block.
struct TailCase {
    uint16_t channels;
    uint32_t extraBytes;   // after two whole blocks
    uint32_t deliveredTail;
};

// Short names in test listings.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.channels << "ch+" << c.extraBytes; }

class LastDrainTest : public CaptureStreamTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(LastDrainTest, DeliversEveryWholeFrameUpToTheReadCursor) {
    const TailCase& tail = GetParam();
    ProbeJob job;
    job.channels = tail.channels;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    device->AppendPattern(2 * block + tail.extraBytes);
    ASSERT_TRUE(job.WaitForBytes(2 * block));
    job.Stop();
    const auto bytes = job.Bytes();
    EXPECT_EQ(bytes.size(), 2 * block + tail.deliveredTail);
    EXPECT_TRUE(IsPatternFromStart(bytes));
}

INSTANTIATE_TEST_SUITE_P(Tails, LastDrainTest,
                         ::testing::Values(TailCase{2, 0, 0}, TailCase{2, 4, 4}, TailCase{2, 22044, 22044},
                                           TailCase{1, 2, 2}, TailCase{1, 11022, 11022}));

TEST_F(CaptureStreamTest, AFailingWriteShowsTheBoxOncePerWakeAndKeepsTheAudio) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    job.FailWrites(2);
    device->AppendPattern(block);
    ASSERT_TRUE(job.WaitForFailures(1));
    device->AppendPattern(block);
    ASSERT_TRUE(job.WaitForFailures(2));
    device->AppendPattern(block);
    // The failed audio is offered again, with what arrived meanwhile.
    ASSERT_TRUE(job.WaitForBytes(3 * block));
    EXPECT_TRUE(job.get_IsCapturing());
    job.Stop();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kEncodingFailed, kEncodingFailed}));
    EXPECT_EQ(job.Bytes().size(), 3 * block);
    EXPECT_TRUE(IsPatternFromStart(job.Bytes()));
}

// Audio that finds no room in the ring while the pump is held is lost, but
// not the time it took: silence as long comes in its place, before the
// audio after it, and the loss is reported.
TEST_F(CaptureStreamTest, FallingAFullRingBehindKeepsTheTimelineWithSilence) {
    ProbeJob job;
    TraceLines trace;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    job.Hold();
    device->AppendPattern(block);
    ASSERT_TRUE(job.WaitForWriteCalls(1));
    device->AppendPattern(16 * block);  // a whole ring more while block 0 is held
    job.Release();
    ASSERT_TRUE(job.WaitForBytes(17 * block));
    device->AppendPattern(block);
    ASSERT_TRUE(job.WaitForBytes(18 * block));
    job.Stop();

    // While block 0 is read the ring fills up to it, a ring later.
    const size_t kept = 16 * size_t{block};
    std::vector<uint8_t> expected(18 * size_t{block});
    ScriptedCapture::FillPattern(0, expected.data(), expected.size());
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(kept), expected.begin() + 17 * block, uint8_t{0});
    EXPECT_TRUE(job.Bytes() == expected) << job.Bytes().size() << " bytes";
    EXPECT_EQ(trace.Matching("capture overrun: "),
              std::vector<std::string>{"capture overrun: " + std::to_string(17 * block - kept) + " bytes lost (" +
                                       std::to_string(17 * block - kept) + " in all)"});
}

TEST_F(CaptureStreamTest, RunningFreeDeliversEverythingInOrder) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    device->RunFree(&ScriptedCapture::FillPattern);
    const size_t target = 200 * size_t{job.NotifySize()};
    ASSERT_TRUE(job.WaitForBytes(target, std::chrono::seconds(60)));
    job.Stop();
    device->StopRunningFree();
    const auto bytes = job.Bytes();
    EXPECT_GE(bytes.size(), target);
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_TRUE(IsPatternFromStart(bytes));
}

struct PumpFailure {
    const char* name;
    CaptureOperation operation;
};

// Short names in test listings.
void PrintTo(const PumpFailure& c, std::ostream* os) { *os << c.name; }

class PumpFailureTest : public CaptureStreamTest, public ::testing::WithParamInterface<PumpFailure> {};

// A position query or lock that fails once delays the audio to the next wake;
// nothing is lost or repeated.
TEST_P(PumpFailureTest, AFailedStepDelaysButLosesNothing) {
    ProbeJob job;
    TraceLines trace;
    ASSERT_TRUE(job.Start("x"));
    const uint32_t block = job.NotifySize();
    device->Fail(GetParam().operation, E_FAIL, 1);
    device->AppendPattern(block);
    ASSERT_TRUE(WaitUntil([&] { return !trace.Matching("RecordCaptureData").empty(); }));
    device->AppendPattern(block);
    ASSERT_TRUE(job.WaitForBytes(block));
    job.Stop();
    EXPECT_EQ(job.Bytes().size(), 2 * block);
    EXPECT_TRUE(IsPatternFromStart(job.Bytes()));
    EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, PumpFailureTest,
                         ::testing::Values(PumpFailure{"Position", CaptureOperation::GetCurrentPosition},
                                           PumpFailure{"Lock", CaptureOperation::Lock}),
                         CaseName());

TEST_F(CaptureStreamTest, TracesThePumpAndTheWorkersEnd) {
    TraceLines trace;
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    device->AppendPattern(job.NotifySize());
    ASSERT_TRUE(job.WaitForBytes(job.NotifySize()));
    job.Stop();
    auto lines = trace.Lines();
    auto position = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(position("RecordCaptureData"), lines.end());
    ASSERT_NE(position("Locked"), lines.end());
    EXPECT_LT(position("RecordCaptureData"), position("Locked"));
    EXPECT_NE(position("Captured=22048 BufferSize=352768"), lines.end());
    EXPECT_NE(position("endthreadex"), lines.end());
}

}  // namespace
}  // namespace VelmoraTest
