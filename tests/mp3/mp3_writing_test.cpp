// How captured PCM reaches the encoder and the file: chunking of a piece,
// every sample in order with the flush last, and failures while writing.
#include <algorithm>

#include "support/case_name.h"
#include "mp3_job_fixture.h"
#include "support/recording_events.h"
#include "velmora/engine/error_texts.h"

namespace VelmoraTest {
namespace {

using VelmoraNative::kEncodeChunkNull;
using VelmoraNative::kEncodingFailed;
using VelmoraNative::kMp3FileFailed;

struct ChunkingCase {
    const char* name;
    int32_t pieceBytes;
    uint32_t samplesPerChunk;
    std::vector<uint32_t> chunks;
};
void PrintTo(const ChunkingCase& c, std::ostream* os) { *os << c.name; }

class PieceChunking : public Mp3JobTest, public ::testing::WithParamInterface<ChunkingCase> {};

TEST_P(PieceChunking, EverySampleOfThePieceIsEncodedInChunksOfTheStreamsSize) {
    const ChunkingCase& c = GetParam();
    // Set before InitializeLibrary, which opens the stream and learns the chunk size from it. No
    // capture or worker takes part, so one WriteLibrary call is exactly one piece.
    Script([&](TestEncoderBench& bench) { bench.samplesPerChunk = c.samplesPerChunk; });
    ASSERT_TRUE(job_->InitializeLibrary(kTemplate));
    const std::vector<uint8_t> piece = PatternBytes(static_cast<size_t>(c.pieceBytes));

    EXPECT_TRUE(job_->WriteLibrary(piece.data(), c.pieceBytes));
    EXPECT_EQ(Chunks(), c.chunks);
    // Samples are 16 bits wide, and the division drops an odd last byte: 5 bytes give 2 samples.
    const uint32_t samples = static_cast<uint32_t>(c.pieceBytes) / 2;
    const auto trace = TraceLines();
    EXPECT_NE(std::find(trace.begin(), trace.end(), std::to_string(samples)), trace.end());

    EXPECT_TRUE(job_->CloseLibrary());
    const EncoderOutput out = ReadEncoderOutput(FileNamed(kFileName));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, std::vector<uint8_t>(piece.begin(), piece.begin() + 2 * samples));
    // For an empty piece this still demands a flush record: an absent total does not compare equal
    // to 0.
    EXPECT_EQ(out.flushedTotal, samples);
    EXPECT_TRUE(Boxes().empty());
}

// 22048 bytes are 11024 samples, four chunks of 2304 and a rest of 1808; 11024 bytes are 5512
// samples, four chunks of 1152 and a rest of 904. 9216 bytes are exactly two chunks, and no empty
// third one may follow.
INSTANTIATE_TEST_SUITE_P(
    Pieces, PieceChunking,
    ::testing::Values(ChunkingCase{"Empty", 0, 2304, {}}, ChunkingCase{"OddByteAlone", 1, 2304, {}},
                      ChunkingCase{"OneSample", 2, 2304, {1}}, ChunkingCase{"TwoSamples", 4, 2304, {2}},
                      ChunkingCase{"OddLastByteIgnored", 5, 2304, {2}},
                      // The stereo notification block: 5 512 frames, 11 024 samples.
                      ChunkingCase{"StereoBlock", 22048, 2304, {2304, 2304, 2304, 2304, 1808}},
                      ChunkingCase{"MonoBlock", 11024, 1152, {1152, 1152, 1152, 1152, 904}},
                      ChunkingCase{"WholeChunksOnly", 9216, 2304, {2304, 2304}}),
    CaseName());

class CapturedRun : public Mp3JobTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CapturedRun, FileHoldsEveryCapturedSampleInOrderWithTheFlushLast) {
    // The mode decides the block and frame sizes used below, so it is set before Start.
    job_->set_Mode(GetParam());
    ASSERT_TRUE(job_->Start(kTemplate));
    // Three whole blocks for the worker and a partial one for the last drain.
    const size_t bytes = 3 * size_t{job_->BlockBytes()} + 250 * size_t{job_->FrameBytes()};
    // In stereo this is 3 * 22048 + 250 * 4 = 67144 bytes, or 33572 samples.
    ASSERT_TRUE(device_->AppendPattern(bytes));
    job_->Stop();

    const EncoderOutput out = ReadEncoderOutput(FileNamed(kFileName));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, PatternBytes(bytes));
    EXPECT_EQ(out.flushedTotal, bytes / 2);
    const uint32_t chunkLimit = Script([](TestEncoderBench& bench) { return bench.samplesPerChunk; });
    for (uint32_t chunk : out.chunks) EXPECT_LE(chunk, chunkLimit);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

INSTANTIATE_TEST_SUITE_P(Modes, CapturedRun, ::testing::Values(0, 3),
                         [](const auto& testInfo) { return testInfo.param == 3 ? "Mono" : "Stereo"; });

class Mp3Writing : public Mp3JobTest {
protected:
    // A member of the fixture, so it exists before SetUp makes the job and until after TearDown
    // has destroyed it.
    VelmoraTest::RecordingEvents events_;
};
using Kind = VelmoraNative::RecordingEventKind;

TEST_F(Mp3Writing, EncoderFailureShowsTheEncodingBoxOncePerWakeAndLosesNothing) {
    ASSERT_TRUE(job_->Start(kTemplate));
    Script([](TestEncoderBench& bench) { bench.failEncoding = true; });
    // One block at a time, with a wait for its box: blocks appended together could be met in a
    // single wake and would show fewer boxes.
    for (size_t wake = 1; wake <= 3; ++wake) {
        ASSERT_TRUE(device_->AppendPattern(job_->BlockBytes()));
        ASSERT_TRUE(WaitForBoxes(wake));
        EXPECT_EQ(Boxes(), std::vector<std::string>(wake, kEncodingFailed));
    }
    // The pieces stayed in the ring: once the encoder recovers, all arrive.
    Script([](TestEncoderBench& bench) { bench.failEncoding = false; });
    job_->Stop();
    EXPECT_EQ(Boxes().size(), 3u);
    const EncoderOutput out = ReadEncoderOutput(FileNamed(kFileName));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, PatternBytes(3 * size_t{job_->BlockBytes()}));
}

// The retry must go on at the failed chunk. Two chunks, 4608 samples, were already encoded when
// the third failed; starting the piece afresh would put them in the file twice.
TEST_F(Mp3Writing, AChunkFailingMidPieceIsNeverEncodedTwice) {
    // A stereo block is five chunks; the third encode call fails, once.
    Script([](TestEncoderBench& bench) { bench.failEncodeCall = 3; });
    ASSERT_TRUE(job_->Start(kTemplate));
    ASSERT_TRUE(device_->AppendPattern(job_->BlockBytes()));
    ASSERT_TRUE(WaitForBoxes(1)) << ::testing::PrintToString(Chunks()) << ::testing::PrintToString(Calls());
    // The piece waits in the ring and comes again with the next wake.
    ASSERT_TRUE(device_->AppendPattern(job_->BlockBytes()));
    // Only successful writes are counted, so this returns once both blocks are through, and the
    // worker rather than Stop has done the retry.
    ASSERT_TRUE(job_->WaitTaken(2 * uint64_t{job_->BlockBytes()}));
    job_->Stop();

    EXPECT_EQ(Boxes(), std::vector<std::string>{kEncodingFailed});
    EXPECT_EQ(events_.Kinds(), std::vector<Kind>{Kind::EncodingFailedBox});
    const EncoderOutput out = ReadEncoderOutput(FileNamed(kFileName));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, PatternBytes(2 * size_t{job_->BlockBytes()})) << "each sample once, in order";
    // Two blocks of two-byte samples: the sample total equals the bytes of one block.
    EXPECT_EQ(out.flushedTotal, job_->BlockBytes());
}

TEST_F(Mp3Writing, TheFlushIsWrittenEvenWhenTheEncoderReportsAnErrorWithIt) {
    // The status comes from the call that also hands over the closing output; the total found in
    // the file shows that this output was kept.
    Script([](TestEncoderBench& bench) { bench.deinitStatus = VelmoraNative::BladeEnc::BE_ERR_INVALID_HANDLE; });
    ASSERT_TRUE(job_->Start(kTemplate));
    ASSERT_TRUE(device_->AppendPattern(job_->BlockBytes()));
    job_->Stop();
    const EncoderOutput out = ReadEncoderOutput(FileNamed(kFileName));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.flushedTotal, job_->BlockBytes() / 2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(job_->get_LastRunAccount().fileComplete);
}

TEST_F(Mp3Writing, AFileThatTakesNothingIsToldOnceWithTheReasonAndReportedIncompleteAtStop) {
    ASSERT_TRUE(job_->Start(kTemplate));
    // On Linux this device opens normally but refuses writes with ENOSPC, as a full disk would.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    job_->ReplaceOutput(full);  // the worker is waiting for its first block

    // Many wakes, each with output for the file: one box, one event.
    for (uint64_t block = 1; block <= 6; ++block) {
        ASSERT_TRUE(device_->AppendPattern(job_->BlockBytes()));
        // Pieces count as taken although the file accepts nothing, so the ring keeps emptying.
        ASSERT_TRUE(job_->WaitTaken(block * job_->BlockBytes())) << "the worker waited for the disk";
    }
    ASSERT_TRUE(events_.WaitFor(Kind::WriteFailed));
    job_->Stop();

    EXPECT_EQ(Boxes(), (std::vector<std::string>{kEncodingFailed, kMp3FileFailed}));
    // The first two come from the failed write during the run, the last two from closing the file
    // in Stop.
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::WriteFailed, Kind::EncodingFailedBox, Kind::FileCloseFailed,
                                                  Kind::Mp3FileFailedBox}));
    const auto all = events_.All();
    EXPECT_NE(all.front().text.find("No space left on device"), std::string::npos) << all.front().text;
    const VelmoraNative::RecordingAccount account = job_->get_LastRunAccount();
    EXPECT_EQ(account.writeFailures, 1u);
    EXPECT_FALSE(account.fileComplete);
    EXPECT_GT(account.framesDropped, 0u) << "what never reached the file is counted";
    // 176400 bytes are one second of stereo: 44100 frames of 4 bytes. Six blocks, 132288 bytes,
    // make about 0.75 seconds, counted although the file took none of it.
    EXPECT_DOUBLE_EQ(account.secondsRecorded, 6.0 * job_->BlockBytes() / 176400);
}

TEST_F(Mp3Writing, WritingWithoutAnOpenEncoderIsRefused) {
    const std::vector<uint8_t> piece = PatternBytes(8);
    // An empty piece succeeds before an encoder is needed, which is why the same call without a
    // stream gives opposite results for 0 and 8 bytes.
    EXPECT_TRUE(job_->WriteLibrary(piece.data(), 0));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(job_->WriteLibrary(piece.data(), 8));
    EXPECT_EQ(Boxes(), std::vector<std::string>{kEncodeChunkNull});
}

}  // namespace
}  // namespace VelmoraTest
