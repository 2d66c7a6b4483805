// Opening a run: refusals of a broken encoder library or stream, the output
// file that cannot be created or whose name is taken, and what stays open
// afterwards (the fixture checks the stream and the library on every test).
#include <algorithm>
#include <fstream>

#include "support/case_name.h"
#include "mp3_job_fixture.h"
#include "velmora/engine/error_texts.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Texts = std::vector<std::string>;

// The stream is a temporary that dies at the end of the statement, so the text is written out and
// the file closed before the function returns. An existing file is truncated.
void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

using Mp3Initialisation = Mp3JobTest;

TEST_F(Mp3Initialisation, MissingEntryPointIsRefusedWithOneBoxAndNamedInTheTrace) {
    UseEncoder(TEST_ENCODER_NO_VERSION);

    EXPECT_FALSE(job_->Start(kTemplate));
    EXPECT_EQ(Boxes(), (Texts{kEncoderEntryPointsFailed, kLibraryInitFailed}));
    const Texts trace = TraceLines();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) { return line.find("beVersion") != std::string::npos; }),
              1);
    // The empty record shows that the library was refused before a stream was asked of it. The two
    // checks below show the same for the capture device and the output file.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(device_->StreamsOpen(), 0);
    EXPECT_TRUE(DirectoryEmpty());
}

// Each case breaks one answer of the encoder: the status of the init call, the chunk size it
// reports, or the size of the output buffer. Only NoOutputBuffer scripts a buffer size; nullopt
// and 0 are different things here.
struct StreamRefusalCase {
    const char* name;
    uint32_t initStatus;
    uint32_t samplesPerChunk;
    std::optional<uint32_t> bufferSize;
    Texts calls;  // a stream that was opened is closed again
};
void PrintTo(const StreamRefusalCase& c, std::ostream* os) { *os << c.name; }

class StreamRefusal : public Mp3JobTest, public ::testing::WithParamInterface<StreamRefusalCase> {};

TEST_P(StreamRefusal, StartFailsWithTheStreamBoxAndLeavesNothingOpen) {
    const StreamRefusalCase& c = GetParam();
    Script([&](TestEncoderBench& bench) {
        bench.initStatus = c.initStatus;
        bench.samplesPerChunk = c.samplesPerChunk;
        bench.bufferSize = c.bufferSize;
    });

    EXPECT_FALSE(job_->Start(kTemplate));
    EXPECT_EQ(Boxes(), (Texts{kEncoderStreamFailed, kLibraryInitFailed}));
    // A failed init gives no stream to close, so the record stops there. In the other two cases
    // init succeeded and close must follow. None of them shows a deinit, because the run ends
    // before there is anything to flush.
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(device_->StreamsOpen(), 0);
    EXPECT_TRUE(DirectoryEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamRefusal,
    ::testing::Values(
        StreamRefusalCase{"InitFails", BladeEnc::BE_ERR_INVALID_FORMAT_PARAMETERS, 2304, std::nullopt, {"init"}},
        StreamRefusalCase{"NoSamplesPerChunk", BladeEnc::BE_ERR_SUCCESSFUL, 0, std::nullopt, {"init", "close"}},
        StreamRefusalCase{"NoOutputBuffer", BladeEnc::BE_ERR_SUCCESSFUL, 2304, 0u, {"init", "close"}}),
    CaseName());

struct FileFailureCase {
    const char* name;
    // Prepares the directory; returns the save location to use.
    std::filesystem::path (*prepare)(const std::filesystem::path& directory, const std::string& fileName);
    const char* failedPath;  // relative to the directory
};
void PrintTo(const FileFailureCase& c, std::ostream* os) { *os << c.name; }

class FileCreationFailure : public Mp3JobTest, public ::testing::WithParamInterface<FileFailureCase> {};

TEST_P(FileCreationFailure, StartFailsWithTheFileBoxNamingThePathThatFailed) {
    const FileFailureCase& c = GetParam();
    // SetUp already gave the job the fixture's directory, so this replaces it and has to happen
    // before Start builds the path.
    job_->SetSaveLocation(c.prepare(Directory(), std::string(kFileName) + ".mp3").string());

    EXPECT_FALSE(job_->Start(kTemplate));
    EXPECT_EQ(Boxes(), (Texts{kMp3FileFailed, kLibraryInitFailed}));
    EXPECT_EQ(job_->FileName(), (Directory() / c.failedPath).string());
    // Nothing was flushed: there was no file to take it.
    EXPECT_EQ(Calls(), (Texts{"init", "close"}));
    EXPECT_EQ(device_->StreamsOpen(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileCreationFailure,
    ::testing::Values(
        FileFailureCase{"SaveLocationMissing",
                        [](const std::filesystem::path& directory, const std::string&) { return directory / "absent"; },
                        "absent/News_20240506.mp3"},
        FileFailureCase{"SaveLocationIsAFile",
                        [](const std::filesystem::path& directory, const std::string&) {
                            // No file can be created below a regular file, so opening the output
                            // fails although the save location itself exists.
                            WriteText(directory / "plain", "not a folder");
                            return directory / "plain";
                        },
                        "plain/News_20240506.mp3"}),
    CaseName());

// The first and the last are in place before Start; the middle one happens while Start runs, after
// a name is chosen and before the file is created.
enum class Taking { BeforeNaming, BetweenNamingAndCreating, ByADirectory };

class TakenName : public Mp3JobTest, public ::testing::WithParamInterface<Taking> {};

TEST_P(TakenName, AFileThatExistsIsNeverOpenedAndTheNextNumberIsUsed) {
    const std::filesystem::path taken = FileNamed(kFileName);
    if (GetParam() == Taking::ByADirectory) {
        std::filesystem::create_directory(taken);
    } else if (GetParam() == Taking::BetweenNamingAndCreating) {
        // The job traces each path just before creating it: someone else
        // creates the file in that moment, after the naming saw it free.
        OnTrace([taken](const std::string& line) {
            // The exists check makes the hook act once, since further trace lines may name the
            // same path. The path is captured by copy because the fixture keeps the hook after
            // this body has returned, and TearDown still has the job to destroy.
            if (line.find(taken.string()) != std::string::npos && !std::filesystem::exists(taken))
                WriteText(taken, "someone else's");
        });
    } else {
        WriteText(taken, "someone else's");
    }

    ASSERT_TRUE(job_->Start(kTemplate)) << ::testing::PrintToString(Boxes());
    // 400 bytes are 200 samples, far less than a notification block, so they reach the file
    // through the drain in Stop.
    ASSERT_TRUE(device_->AppendPattern(400));
    job_->Stop();

    if (GetParam() == Taking::ByADirectory)
        EXPECT_TRUE(std::filesystem::is_empty(taken));
    else
        EXPECT_EQ(ReadFile(taken), "someone else's");
    const std::filesystem::path numbered = FileNamed(std::string(kFileName) + " (1)");
    EXPECT_EQ(job_->FileName(), numbered.string());
    const EncoderOutput out = ReadEncoderOutput(numbered);
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, PatternBytes(400));
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, TakenName,
                         ::testing::Values(Taking::BeforeNaming, Taking::BetweenNamingAndCreating,
                                           Taking::ByADirectory),
                         [](const auto& testInfo) {
                             switch (testInfo.param) {
                                 case Taking::BeforeNaming: return "TakenBeforeNaming";
                                 case Taking::BetweenNamingAndCreating: return "TakenBetweenNamingAndCreating";
                                 case Taking::ByADirectory: return "TakenByADirectory";
                             }
                             return "";
                         });

using Mp3Lifecycle = Mp3JobTest;

TEST_F(Mp3Lifecycle, CloseLibraryTwiceOrWithoutARunIsHarmless) {
    EXPECT_TRUE(job_->CloseLibrary());
    ASSERT_TRUE(job_->InitializeLibrary(kTemplate));
    const std::vector<uint8_t> piece = PatternBytes(100);
    ASSERT_TRUE(job_->WriteLibrary(piece.data(), 100));
    EXPECT_TRUE(job_->CloseLibrary());
    // Both are taken after the first close. The second close must neither call the encoder again
    // nor add a byte, such as another flush record, to the file.
    const Texts calls = Calls();
    const std::string file = ReadFile(FileNamed(kFileName));

    EXPECT_TRUE(job_->CloseLibrary());
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(ReadFile(FileNamed(kFileName)), file);
    EXPECT_EQ(ReadEncoderOutput(FileNamed(kFileName)).flushedTotal, 50u);
}

TEST_F(Mp3Lifecycle, DestroyingACapturingJobFinishesItsFile) {
    // The class itself, not the test's subclass: its own destructor is what
    // must end the run. Without a save location the template's path starts
    // at the root.
    auto job = std::make_unique<MP3RecordingThreadNative>();
    // relative_path drops the leading slash that the job puts back, so the file lands in the
    // fixture's directory. The template holds no date, which makes the name just News.mp3.
    ASSERT_TRUE(job->Start((Directory().relative_path() / kReservation).string()));
    const size_t bytes = 30000;  // a whole stereo block and part of the next
    // 22048 bytes make the first block; the other 7952 fill no block and reach the file only if
    // the destructor drains the device.
    ASSERT_TRUE(device_->AppendPattern(bytes));
    job.reset();

    const EncoderOutput out = ReadEncoderOutput(FileNamed(kReservation));
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.sampleBytes, PatternBytes(bytes));
    EXPECT_EQ(out.flushedTotal, bytes / 2);
    EXPECT_EQ(device_->StreamsOpen(), 0);
}

// A start that fails once the file exists leaves no file behind: it would
// hold nothing but the encoder's closing frames, and take the name.
TEST_F(Mp3Lifecycle, AStartThatFailsAfterCreatingTheFileLeavesNoFile) {
    // The buffer is created after the output file, so this failure comes when the file already
    // exists. It is used up by the first run: the second Start succeeds without the device being
    // reset.
    device_->Fail(VelmoraNative::CaptureOperation::CreateBuffer, VelmoraNative::DSERR_ALLOCATED, 1);
    EXPECT_FALSE(job_->Start(kTemplate));
    EXPECT_FALSE(std::filesystem::exists(FileNamed(kFileName)));
    EXPECT_EQ(job_->FileName(), FileNamed(kFileName).string());  // the path it tried stays
    EXPECT_EQ(Calls(), (Texts{"init", "close"}));

    // The same job starts again, and since the failed run left the name free it gets the
    // unnumbered file.
    ASSERT_TRUE(job_->Start(kTemplate)) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(device_->AppendPattern(400));
    job_->Stop();
    EXPECT_EQ(ReadEncoderOutput(FileNamed(kFileName)).sampleBytes, PatternBytes(400));
}

TEST_F(Mp3Lifecycle, EachRunWritesAFileOfItsOwn) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(job_->Start(kTemplate)) << ::testing::PrintToString(Boxes());
        ASSERT_TRUE(device_->AppendPattern(400));
        job_->Stop();
    }
    for (const char* stem : {"News_20240506", "News_20240506 (1)"}) {
        const EncoderOutput out = ReadEncoderOutput(FileNamed(stem));
        EXPECT_EQ(out.fault, "") << stem;
        EXPECT_EQ(out.sampleBytes, PatternBytes(400)) << stem;
        EXPECT_EQ(out.flushedTotal, 200u) << stem;
    }
    // 200 samples fit in one chunk, hence one encode per run. Each run opens a stream of its own,
    // and deinit, which yields the closing output, comes before close.
    EXPECT_EQ(Calls(), (Texts{"init", "encode", "deinit", "close", "init", "encode", "deinit", "close"}));
}

}  // namespace
}  // namespace VelmoraTest
