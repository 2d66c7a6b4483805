// The line-in through the capture interface and the engine's pump: a file
// taken as fast as the engine goes comes out exactly (after channel
// conversion), a tone has its frequency and level, the end of a file is
// reported, and inputs that cannot work are refused up front.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/case_name.h"
#include "engine/probe_job.h"
#include "signal_measure.h"
#include "sound_files.h"
#include "support/error_boxes.h"
#include "support/temporary_directory.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/dsound.h"
#include "velmora/platform/line_in/frame_convert.h"
#include "velmora/platform/line_in/line_in.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

class LineInTest : public ::testing::Test {
protected:
    ~LineInTest() override {
        SetCaptureInput({});
        EXPECT_EQ(boxes.Count(), 0u);
    }
    std::string Path(const char* name) const { return (directory.Path() / name).string(); }

    TemporaryDirectory directory;
    ErrorBoxes boxes;
};

// The signal the files carry: a stereo file holds (x+d, x-d), a mono file
// x, so that averaging stereo gives x exactly.
int16_t X(size_t n) { return static_cast<int16_t>(static_cast<int>(n * 37 % 20000) - 10000); }
int16_t D(size_t n) { return static_cast<int16_t>(static_cast<int>(n * 13 % 2000) - 1000); }

struct ConversionCase {
    const char* name;
    uint16_t fileChannels;
    uint16_t captureChannels;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class LineInConversionTest : public LineInTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(LineInConversionTest, AFileTakenAsFastAsPossibleComesOutExactly) {
    const auto& c = GetParam();
    constexpr size_t kFrames = 100'003;  // a tail shorter than a block
    std::vector<int16_t> file, expected;
    for (size_t n = 0; n < kFrames; ++n) {
        if (c.fileChannels == 2) {
            file.push_back(static_cast<int16_t>(X(n) + D(n)));
            file.push_back(static_cast<int16_t>(X(n) - D(n)));
        } else {
            file.push_back(X(n));
        }
        if (c.captureChannels == 2 && c.fileChannels == 2) {
            expected.push_back(static_cast<int16_t>(X(n) + D(n)));
            expected.push_back(static_cast<int16_t>(X(n) - D(n)));
        } else {
            for (int k = 0; k < c.captureChannels; ++k) expected.push_back(X(n));
        }
    }
    std::string path = Path("input.wav");
    ASSERT_TRUE(WriteWav(path, 44100, c.fileChannels, file));
    auto progress = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, path, 0, false, progress}));

    ProbeJob job;
    job.channels = c.captureChannels;
    ASSERT_TRUE(job.Start("take"));
    ASSERT_TRUE(progress->WaitForFinished(std::chrono::seconds(60)));
    job.Stop();

    auto bytes = job.Bytes();
    ASSERT_EQ(bytes.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        auto got = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        ASSERT_EQ(got, expected[i]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, LineInConversionTest,
                         ::testing::Values(ConversionCase{"StereoAsStereo", 2, 2}, ConversionCase{"MonoAsStereo", 1, 2},
                                           ConversionCase{"StereoAsMono", 2, 1}, ConversionCase{"MonoAsMono", 1, 1}),
                         CaseName());

TEST_F(LineInTest, ARealTimeFileIsNotFinishedAheadOfItsTime) {
    std::string path = Path("long.wav");
    ASSERT_TRUE(WriteWav(path, 44100, 2, Sine(1000, 30, 44100, 2, 0.5)));
    auto progress = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, path, 0, true, progress}));
    ProbeJob job;
    ASSERT_TRUE(job.Start("paced"));
    ASSERT_TRUE(job.WaitForWriteCalls(1));
    EXPECT_FALSE(progress->Finished()) << "30 s of audio went by in a moment";
    job.Stop();
    EXPECT_LT(job.Bytes().size(), 30u * 176400 / 2);
}

TEST_F(LineInTest, AToneHasItsFrequencyAndHalfOfFullScale) {
    auto progress = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 440, false, progress}));
    ProbeJob job;
    ASSERT_TRUE(job.Start("tone"));
    ASSERT_TRUE(job.WaitForBytes(2 * 176400));
    job.Stop();
    EXPECT_FALSE(progress->Finished()) << "a tone has no end";

    auto bytes = job.Bytes();
    auto left = Channel(bytes, 2, 0), right = Channel(bytes, 2, 1);
    EXPECT_EQ(left, right);
    EXPECT_NEAR(ZeroCrossingHz(left, 44100), 440, 0.5);
    EXPECT_NEAR(Rms(left), 16384 / std::sqrt(2.0), 50);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 16384);
}

// Two line-in jobs at once, each with its own input: the end of one's file
// and the start of the other change nothing in what the other reports.
TEST_F(LineInTest, EachJobLearnsTheEndOfItsOwnInput) {
    std::string shortFile = Path("short.wav"), longFile = Path("long.wav");
    ASSERT_TRUE(WriteWav(shortFile, 44100, 2, Sine(1000, 0.5, 44100, 2, 0.5)));
    ASSERT_TRUE(WriteWav(longFile, 44100, 2, Sine(1000, 30, 44100, 2, 0.5)));
    auto paced = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, longFile, 0, true, paced}));
    ProbeJob pacedJob;
    ASSERT_TRUE(pacedJob.Start("paced"));
    ASSERT_TRUE(pacedJob.WaitForWriteCalls(1));

    auto quick = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, shortFile, 0, false, quick}));
    ProbeJob quickJob;
    ASSERT_TRUE(quickJob.Start("quick"));
    ASSERT_TRUE(quick->WaitForFinished(std::chrono::seconds(60)));
    EXPECT_FALSE(paced->Finished()) << "the other job's file ended this one";

    // A third job starting does not take back the end the quick one reached.
    auto third = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, longFile, 0, true, third}));
    ProbeJob thirdJob;
    ASSERT_TRUE(thirdJob.Start("third"));
    ASSERT_TRUE(thirdJob.WaitForWriteCalls(1));
    EXPECT_TRUE(quick->Finished());
    EXPECT_FALSE(paced->Finished());
    thirdJob.Stop();
    quickJob.Stop();
    pacedJob.Stop();
}

TEST_F(LineInTest, ListsOneDefaultEntryNamedAfterTheInput) {
    std::string path = Path("morning show.wav");
    ASSERT_TRUE(WriteWav(path, 44100, 2, Sine(1000, 0.1, 44100, 2, 0.5)));
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, path, 0, true, nullptr}));
    struct Entry {
        bool hasId;
        std::string description, module;
    };
    std::vector<Entry> entries;
    auto collect = [](GUID* id, const char* description, const char* module, void* context) {
        static_cast<std::vector<Entry>*>(context)->push_back({id != nullptr, description, module});
        return true;
    };
    ASSERT_EQ(DirectSoundCaptureEnumerateA(collect, &entries), S_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].hasId);
    EXPECT_EQ(entries[0].description, "Line-in: morning show.wav");
    EXPECT_EQ(entries[0].module, "line-in");

    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 1000, true, nullptr}));
    entries.clear();
    ASSERT_EQ(DirectSoundCaptureEnumerateA(collect, &entries), S_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description, "Line-in: 1000 Hz tone");
}

TEST_F(LineInTest, AFileAtAnotherRateIsABadFormat) {
    std::string path = Path("48k.wav");
    ASSERT_TRUE(WriteWav(path, 48000, 2, Sine(1000, 0.1, 48000, 2, 0.5)));
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, path, 0, false, nullptr}));
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), S_OK);
    tWAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSCBUFFERDESC description{sizeof(DSCBUFFERDESC), 0, 16 * 4096, 0, &format, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    EXPECT_EQ(capture->CreateCaptureBuffer(&description, &buffer, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(buffer, nullptr);
    capture->Release();
}

struct RefusalCase {
    const char* name;
    CaptureInputKind kind;
    const char* file;  // written as text when it ends in ".txt"; absent otherwise
    double hz;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LineInRefusalTest : public LineInTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LineInRefusalTest, KeepsThePreviousInput) {
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 1000, true, nullptr}));
    std::string path = Path(GetParam().file);
    if (path.ends_with(".txt")) std::ofstream(path) << "not a sound file\n";
    EXPECT_FALSE(SetCaptureInput({GetParam().kind, path, GetParam().hz, true, nullptr}));
    CaptureInput kept = CurrentCaptureInput();
    EXPECT_EQ(kept.kind, CaptureInputKind::LineInTone);
    EXPECT_EQ(kept.toneHz, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LineInRefusalTest,
    ::testing::Values(RefusalCase{"MissingFile", CaptureInputKind::LineInFile, "missing.wav", 0},
                      RefusalCase{"NotSound", CaptureInputKind::LineInFile, "notes.txt", 0},
                      RefusalCase{"ZeroHertz", CaptureInputKind::LineInTone, "", 0},
                      RefusalCase{"NegativeHertz", CaptureInputKind::LineInTone, "", -440},
                      RefusalCase{"NotANumber", CaptureInputKind::LineInTone, "", std::nan("")}),
    CaseName());

TEST(LineInFrames, EightBitCaptureIsUnsignedWithTheHighByte) {
    const int16_t in[] = {-32768, -32768, 0, 0, 32767, 32767, 256, -256};
    uint8_t out[4];
    ASSERT_EQ(ConvertFrames(in, 2, 4, 1, 8, out), 4u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 128);  // (256 - 256) / 2
}

}  // namespace
}  // namespace VelmoraTest
