// The output file's writer: MPEG frames kept whole however the encoder's
// output is cut, a file that refuses data told once and written in full
// when it takes data again, whole frames dropped and counted beyond the
// queue, a close that fails reported, and a file whose write does not
// return left to finish on its own after the close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faults/hang_guard.h"
#include "support/error_boxes.h"
#include "support/recording_events.h"
#include "support/temporary_directory.h"
#include "support/wait_until.h"
#include "velmora/engine/error_texts.h"
#include "velmora/mp3/encoded_output_writer.h"
#include "velmora/platform/platform_faults.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Kind = RecordingEventKind;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kJob = 77;

// An MPEG-1 Layer III frame header: 128 kbit/s, 44.1 kHz, 417 bytes, or 418
// with the padding bit.
Bytes Frame(uint8_t index, bool padded = false) {
    Bytes frame(padded ? 418 : 417, index);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = padded ? 0x92 : 0x90;
    frame[3] = 0x64;
    return frame;
}

Bytes Frames(int count, int first = 0) {
    Bytes all;
    for (int i = first; i < first + count; ++i) {
        const Bytes frame = Frame(static_cast<uint8_t>(i), i % 3 == 1);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

TEST(MpegFrameLength, ReadsTheHeadersOfEachVersionAndLayerAndRefusesTheRest) {
    struct Case {
        Bytes header;
        size_t length;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 417},   // MPEG-1 III 128k 44.1k
        {{0xFF, 0xFB, 0x92, 0x00}, 418},   // padded
        {{0xFF, 0xFB, 0xE0, 0x00}, 1044},  // 320k
        {{0xFF, 0xF3, 0x90, 0x00}, 261},   // MPEG-2 III 80k 22.05k: 72 a slot
        {{0xFF, 0xFD, 0x90, 0x00}, 522},   // MPEG-1 II 160k 44.1k
        {{0xFF, 0xFF, 0x90, 0x00}, 312},   // MPEG-1 I 288k 44.1k: 4-byte slots
        {{0xFF, 0xFB, 0x00, 0x00}, 0},     // free format
        {{0xFF, 0xFB, 0xF0, 0x00}, 0},     // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x00}, 0},     // reserved sample rate
        {{0xFF, 0xEB, 0x90, 0x00}, 0},     // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, 0},     // reserved layer
        {{0x49, 0x44, 0x33, 0x04}, 0},     // "ID3"
    };
    for (const Case& c : cases) EXPECT_EQ(MpegFrameLength(c.header.data()), c.length) << int(c.header[1]);
}

std::vector<Bytes> Cut(const Bytes& stream, const std::vector<size_t>& pieces) {
    std::vector<Bytes> units;
    EncodedUnits cutter;
    auto sink = [&](Bytes&& unit) { units.push_back(std::move(unit)); };
    size_t at = 0;
    for (size_t piece : pieces) {
        cutter.Add(stream.data() + at, piece, sink);
        at += piece;
    }
    cutter.Add(stream.data() + at, stream.size() - at, sink);
    cutter.Finish(sink);
    return units;
}

TEST(EncodedUnits, MpegFramesComeWholeWhereverThePiecesEnd) {
    const Bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5};
    Bytes stream = tag;
    const Bytes frames = Frames(5);
    stream.insert(stream.end(), frames.begin(), frames.end());
    for (const auto& pieces : std::vector<std::vector<size_t>>{{}, {1, 2, 3}, {16, 417, 1}, {700, 700}, {2, 0, 2}}) {
        const std::vector<Bytes> units = Cut(stream, pieces);
        ASSERT_EQ(units.size(), 6u) << ::testing::PrintToString(pieces);
        EXPECT_EQ(units[0], tag);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(units[i + 1], Frame(static_cast<uint8_t>(i), i % 3 == 1));
    }
}

TEST(EncodedUnits, OutputThatIsNoMpegStreamKeepsTheEncodersPieces) {
    const Bytes stream = {1, 2, 3, 4, 5, 6, 7, 0xFF, 0xFB, 0x90, 0x00, 9};
    const std::vector<Bytes> units = Cut(stream, {5, 3});
    EXPECT_EQ(units, (std::vector<Bytes>{{1, 2, 3, 4, 5}, {6, 7, 0xFF}, {0xFB, 0x90, 0x00, 9}}));
}

TEST(EncodedUnits, BytesBetweenFramesGoAsOneUnitAndATornTailAtTheEnd) {
    Bytes stream = Frame(0);
    stream.insert(stream.end(), {0, 1, 2});
    const Bytes next = Frame(1);
    stream.insert(stream.end(), next.begin(), next.begin() + 100);
    const std::vector<Bytes> units = Cut(stream, {});
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], Frame(0));
    EXPECT_EQ(units[1], (Bytes{0, 1, 2}));
    EXPECT_EQ(units[2].size(), 100u);
}

class Writer : public ::testing::Test {
protected:
    void TearDown() override { PlatformFaults::ClearAll(); }

    std::unique_ptr<EncodedOutputWriter> Open(size_t queueBytes = 1 << 20) {
        FilePointer file(std::fopen(path_.c_str(), "wb"));
        EXPECT_NE(file, nullptr);
        return EncodedOutputWriter::Start(std::move(file), queueBytes, kJob, account_);
    }
    Bytes Written() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void ExpectEventsOfThisJob() {
        for (const RecordingEvent& event : events_.All()) EXPECT_EQ(event.job, kJob);
    }

    VelmoraTest::TemporaryDirectory directory_;
    std::string path_ = (directory_.Path() / "out.mp3").string();
    VelmoraTest::ErrorBoxes boxes_;
    VelmoraTest::RecordingEvents events_;
    RunAccount account_;
};

TEST_F(Writer, AFileThatRefusesWritesIsToldOnceAndGetsEverythingOnceItTakesData) {
    auto writer = Open();
    ASSERT_NE(writer, nullptr);
    PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, 3);
    const Bytes stream = Frames(40);
    for (size_t at = 0; at < stream.size(); at += 1000)
        writer->Put(stream.data() + at, std::min<size_t>(1000, stream.size() - at));
    ASSERT_TRUE(events_.WaitFor(Kind::WriteRecovered));
    EXPECT_TRUE(writer->Close());

    EXPECT_EQ(Written(), stream) << "every byte once, in order";
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::WriteFailed, Kind::EncodingFailedBox, Kind::WriteRecovered}));
    EXPECT_NE(events_.All().front().text.find("Input/output error"), std::string::npos);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kEncodingFailed});
    const RecordingAccount account = account_.Snapshot();
    EXPECT_EQ(account.writeFailures, 1u);
    EXPECT_EQ(account.framesDropped, 0u);
    EXPECT_TRUE(account.fileComplete);
    EXPECT_FALSE(account.fileStillWriting);
    ExpectEventsOfThisJob();
}

TEST_F(Writer, BeyondTheQueueWholeFramesAreDroppedAndCountedAndTheQueuedOnesWritten) {
    // Room for ten frames of 418 bytes at most.
    auto writer = Open(10 * 418);
    ASSERT_NE(writer, nullptr);
    PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, -1);
    const Bytes stalled = Frames(30);
    writer->Put(stalled.data(), stalled.size());
    ASSERT_TRUE(events_.WaitFor(Kind::WriteFailed));
    EXPECT_EQ(account_.Snapshot().framesDropped, 20u);

    PlatformFaults::ClearAll();
    const Bytes kept(stalled.begin(), stalled.begin() + static_cast<ptrdiff_t>(Frames(10).size()));
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return Written().size() == kept.size(); }));
    const Bytes later = Frames(5, 30);
    writer->Put(later.data(), later.size());
    EXPECT_TRUE(writer->Close());

    Bytes expected = kept;
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(Written(), expected) << "the first ten frames and the later five, whole";
    EXPECT_EQ(events_.Count(Kind::FramesDropped), 1u) << "one event for the whole stretch";
    EXPECT_EQ(events_.Count(Kind::WriteFailed), 1u);
    EXPECT_EQ(events_.Count(Kind::WriteRecovered), 1u);
    const RecordingAccount account = account_.Snapshot();
    EXPECT_EQ(account.framesDropped, 20u);
    EXPECT_TRUE(account.fileComplete);
    ExpectEventsOfThisJob();
}

TEST_F(Writer, ACloseThatFailsIsReportedWithTheFileBox) {
    auto writer = Open();
    ASSERT_NE(writer, nullptr);
    const Bytes stream = Frames(3);
    writer->Put(stream.data(), stream.size());
    PlatformFaults::FailNext(PlatformFaults::Service::FileClose);
    EXPECT_FALSE(writer->Close());

    EXPECT_EQ(Written(), stream);
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::FileCloseFailed, Kind::Mp3FileFailedBox}));
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kMp3FileFailed});
    EXPECT_FALSE(account_.Snapshot().fileComplete);
    EXPECT_FALSE(account_.Snapshot().fileStillWriting) << "the close returned: nothing more follows";
    ExpectEventsOfThisJob();
}

TEST_F(Writer, WhatAFileRefusesUntilTheCloseIsCountedAndTheFileReportedIncomplete) {
    auto writer = Open();
    ASSERT_NE(writer, nullptr);
    PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, -1);
    const Bytes stream = Frames(4);
    writer->Put(stream.data(), stream.size());
    // Returns: the host's Stop gives up on such a file after a grace period.
    EXPECT_FALSE(writer->Close());

    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::WriteFailed, Kind::EncodingFailedBox, Kind::FileCloseFailed,
                                                  Kind::Mp3FileFailedBox}));
    const RecordingAccount account = account_.Snapshot();
    EXPECT_EQ(account.framesDropped, 4u);
    EXPECT_FALSE(account.fileComplete);
    EXPECT_FALSE(account.fileStillWriting) << "given up within the grace: nothing more follows";
}

TEST_F(Writer, ADiscardedFileIsNeitherWrittenNorReported) {
    auto writer = Open();
    ASSERT_NE(writer, nullptr);
    PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, -1);
    const Bytes stream = Frames(4);
    writer->Put(stream.data(), stream.size());
    ASSERT_TRUE(events_.WaitFor(Kind::WriteFailed));
    EXPECT_TRUE(writer->Close(true));
    EXPECT_EQ(events_.Count(Kind::FileCloseFailed), 0u);
    EXPECT_TRUE(account_.Snapshot().fileComplete);
}

// A pipe that nobody reads from until the test says so, written in
// blocking mode: once it is full, the writer's thread sits inside write(),
// as on a frozen disk, and needs no root.
class StuckPipe {
public:
    explicit StuckPipe(const std::string& path) : path_(path) {
        // A writer still inside write() when a failing test ends gets EPIPE
        // when the pipe goes, instead of ending the program.
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        // Opened first, so that opening the other end does not wait.
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~StuckPipe() {
        if (reader_ >= 0) ::close(reader_);
    }
    StuckPipe(const StuckPipe&) = delete;
    StuckPipe& operator=(const StuckPipe&) = delete;

    bool Ready() const { return reader_ >= 0; }
    FilePointer OpenForWriting() const { return FilePointer(std::fopen(path_.c_str(), "wb")); }
    size_t Capacity() const { return static_cast<size_t>(::fcntl(reader_, F_GETPIPE_SZ)); }
    size_t Held() const {
        int held = 0;
        return ::ioctl(reader_, FIONREAD, &held) == 0 ? static_cast<size_t>(held) : 0;
    }
    // Everything until the writer closes its end.
    Bytes ReadToTheEnd() {
        ::fcntl(reader_, F_SETFL, ::fcntl(reader_, F_GETFL) & ~O_NONBLOCK);
        Bytes all;
        uint8_t buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(reader_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return all;
            all.insert(all.end(), buffer, buffer + got);
        }
    }

private:
    std::string path_;
    int reader_ = -1;
};

// What happens once the pipe is read again, after a close that could not
// wait for it.
struct LateEnd {
    const char* name;
    bool failWritesAfterwards;  // the disk answers, but refuses the rest
    Kind kind;
    const char* textHolds;
};
void PrintTo(const LateEnd& c, std::ostream* os) { *os << c.name; }

class StuckWriter : public ::testing::TestWithParam<LateEnd> {
protected:
    void TearDown() override { PlatformFaults::ClearAll(); }

    VelmoraTest::TemporaryDirectory directory_;
    StuckPipe pipe_{(directory_.Path() / "out.mp3").string()};
    VelmoraTest::ErrorBoxes boxes_;
    VelmoraTest::RecordingEvents events_;
};

TEST_P(StuckWriter, CloseReturnsTellsTheHostAndTheThreadFinishesTheFileAloneWhenItIsReadAgain) {
    const LateEnd& c = GetParam();
    ASSERT_TRUE(pipe_.Ready());
    // The account and the writer are the job's: both go as soon as Close
    // returns, while the thread still writes (AddressSanitizer sees a touch).
    auto account = std::make_unique<RunAccount>();
    auto writer = EncodedOutputWriter::Start(pipe_.OpenForWriting(), 1 << 20, kJob, *account);
    ASSERT_NE(writer, nullptr);
    const Bytes stream = Frames(600);
    // Far more than the pipe holds: the thread stays inside a write.
    ASSERT_LT(pipe_.Capacity(), stream.size() / 2);
    writer->Put(stream.data(), stream.size());
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return pipe_.Held() > 0; }));

    {
        HangGuard guard("Close with a write that does not return");
        EXPECT_FALSE(writer->Close());
    }
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::FileCloseFailed, Kind::Mp3FileFailedBox}));
    EXPECT_NE(events_.All().front().text.find("has not taken the end of the recording"), std::string::npos)
        << events_.All().front().text;
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kMp3FileFailed});
    const RecordingAccount closed = account->Snapshot();
    EXPECT_FALSE(closed.fileComplete);
    EXPECT_TRUE(closed.fileStillWriting) << "the host is to wait for the late event";
    EXPECT_EQ(closed.framesDropped, 0u) << "nothing is given up yet";
    EXPECT_EQ(closed.writeFailures, 0u);
    writer.reset();
    account.reset();

    if (c.failWritesAfterwards) PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, -1);
    const Bytes read = pipe_.ReadToTheEnd();
    ASSERT_TRUE(events_.WaitFor(c.kind));
    EXPECT_EQ(events_.Kinds(), (std::vector<Kind>{Kind::FileCloseFailed, Kind::Mp3FileFailedBox, c.kind}))
        << "one event at the end, no other";
    EXPECT_NE(events_.All().back().text.find(c.textHolds), std::string::npos) << events_.All().back().text;
    EXPECT_EQ(boxes_.Count(), 1u);
    for (const RecordingEvent& event : events_.All()) EXPECT_EQ(event.job, kJob);
    if (!c.failWritesAfterwards) {
        EXPECT_EQ(read, stream) << "every byte once, in order";
        return;
    }
    // What the blocked write held, in whole frames; the rest never came.
    ASSERT_LT(read.size(), stream.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), stream.begin()));
    EXPECT_NE(MpegFrameLength(stream.data() + read.size()), 0u) << "the file ends with a whole frame";
}

INSTANTIATE_TEST_SUITE_P(
    WhenTheFileIsReadAgain, StuckWriter,
    ::testing::Values(LateEnd{"TheRestIsWritten", false, Kind::FileCompletedLate, "the file is complete"},
                      LateEnd{"TheRestIsRefused", true, Kind::FileFailedLate, "Input/output error"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Writer, ADiscardingCloseDoesNotWaitForAWriteThatDoesNotReturn) {
    StuckPipe pipe((directory_.Path() / "pipe").string());
    ASSERT_TRUE(pipe.Ready());
    auto writer = EncodedOutputWriter::Start(pipe.OpenForWriting(), 1 << 20, kJob, account_);
    ASSERT_NE(writer, nullptr);
    const Bytes stream = Frames(600);
    ASSERT_LT(pipe.Capacity(), stream.size() / 2);
    writer->Put(stream.data(), stream.size());
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return pipe.Held() > 0; }));
    {
        HangGuard guard("discarding Close with a write that does not return");
        EXPECT_TRUE(writer->Close(true));
    }
    EXPECT_TRUE(events_.All().empty());
    EXPECT_TRUE(account_.Snapshot().fileComplete);
    // The write that was under way ends, and nothing follows it.
    const Bytes read = pipe.ReadToTheEnd();
    EXPECT_LT(read.size(), stream.size());
}

}  // namespace
}  // namespace VelmoraTest
