// The line-in through the capture interface and the engine's pump: a file
// taken as fast as the engine goes comes out exactly (after channel
// conversion), a tone has its frequency and level, the end of a file is
// reported, and inputs that cannot work are refused up front.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <thread>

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

// The recording tests install an input with SetCaptureInput, start a ProbeJob that captures from
// it, and measure the job's bytes after Stop. The input has to be set before the job starts,
// because a job is expected to keep the input it started with. A LineInProgress shared with the
// input tells the test when a file has run out, so unpaced runs wait for that and not for a fixed
// time. Other tests check the device list, refused inputs and the frame conversion without
// recording. The fixture gives each test its own directory and resets the input afterwards.
class LineInTest : public ::testing::Test {
protected:
    ~LineInTest() override {
        // The input is global state that outlives a test, so an empty one is put back for the
        // next. This body runs before the members are destroyed, so the directory and the box
        // counter still exist here.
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
// D stays within -1000..999 and X within -10000..9999, so X + D and X - D fit in 16 bits. At n =
// 1, X is -9963 and D is -987: a stereo file holds (-10950, -8976), whose sum -19926 halves to
// -9963 without rounding.
int16_t D(size_t n) { return static_cast<int16_t>(static_cast<int>(n * 13 % 2000) - 1000); }

struct ConversionCase {
    const char* name;
    uint16_t fileChannels;
    uint16_t captureChannels;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures, not a dump of the struct's bytes.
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
        // Only stereo taken as stereo keeps D. In the other cases each capture channel gets X: by
        // averaging a stereo file, by copying a mono one. A mono file taken as stereo thus expects
        // X twice per frame.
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
    // Stopping before the file has run out would cut the recording short and fail the exact size
    // check below.
    ASSERT_TRUE(progress->WaitForFinished(std::chrono::seconds(60)));
    job.Stop();

    auto bytes = job.Bytes();
    // Two bytes per sample: stereo as stereo gives 100,003 * 2 * 2 = 400,012 bytes. A lost or
    // padded tail block shows up here, before any sample is compared.
    ASSERT_EQ(bytes.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Samples are little-endian, and the shift binds tighter than the or. Bytes 0x15 and 0xD9
        // make 0xD915, which the cast turns into -9963.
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
    // 176400 is the bytes in a second of 44.1 kHz 16-bit stereo. The bound is half the file,
    // 2,646,000 bytes, so a slow machine has about 15 s of slack while an unpaced read would still
    // be caught.
    EXPECT_LT(job.Bytes().size(), 30u * 176400 / 2);
}

TEST_F(LineInTest, AToneHasItsFrequencyAndHalfOfFullScale) {
    auto progress = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 440, false, progress}));
    ProbeJob job;
    ASSERT_TRUE(job.Start("tone"));
    // Two seconds hold about 880 cycles, enough for the zero-crossing count to settle within 0.5
    // Hz.
    ASSERT_TRUE(job.WaitForBytes(2 * 176400));
    job.Stop();
    EXPECT_FALSE(progress->Finished()) << "a tone has no end";

    auto bytes = job.Bytes();
    auto left = Channel(bytes, 2, 0), right = Channel(bytes, 2, 1);
    EXPECT_EQ(left, right);
    EXPECT_NEAR(ZeroCrossingHz(left, 44100), 440, 0.5);
    // A sine's RMS is its peak divided by the square root of two, here about 11585. The peak is
    // checked separately below, since a distorted wave could have the right RMS.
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
    // The job started next must hold on to this input and its progress object, because the later
    // SetCaptureInput calls replace the current input while the job still runs.
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, longFile, 0, true, paced}));
    ProbeJob pacedJob;
    ASSERT_TRUE(pacedJob.Start("paced"));
    ASSERT_TRUE(pacedJob.WaitForWriteCalls(1));

    auto quick = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, shortFile, 0, false, quick}));
    ProbeJob quickJob;
    ASSERT_TRUE(quickJob.Start("quick"));
    ASSERT_TRUE(quick->WaitForFinished(std::chrono::seconds(60)));
    // The paced file lasts 30 s, so it can only be finished here if the quick job's end was
    // reported to the wrong progress object.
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
    // The callback takes no captures so that it converts to a plain function pointer, and the
    // vector travels through the context argument. Entry copies the strings, so the checks do not
    // depend on the pointers staying valid after the callback returns.
    std::vector<Entry> entries;
    auto collect = [](GUID* id, const char* description, const char* module, void* context) {
        static_cast<std::vector<Entry>*>(context)->push_back({id != nullptr, description, module});
        return true;
    };
    ASSERT_EQ(DirectSoundCaptureEnumerateA(collect, &entries), S_OK);
    ASSERT_EQ(entries.size(), 1u);
    // DirectSound marks the default device with a null GUID, so the single entry has to come
    // without one.
    EXPECT_FALSE(entries[0].hasId);
    EXPECT_EQ(entries[0].description, "Line-in: morning show.wav");
    EXPECT_EQ(entries[0].module, "line-in");

    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 1000, true, nullptr}));
    // The callback only appends, so the first listing's entry would otherwise be counted again.
    entries.clear();
    ASSERT_EQ(DirectSoundCaptureEnumerateA(collect, &entries), S_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description, "Line-in: 1000 Hz tone");
}

// Sound in other rates, sample types and containers comes out at the
// capture's 44.1 kHz and 16 bits: its length and pitch kept, its level too.
struct FormatCase {
    const char* name;
    int format;  // libsndfile's
    int rate;
    int channels;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LineInFormatTest : public LineInTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(LineInFormatTest, IsConvertedToTheCaptureFormat) {
    const auto& c = GetParam();
    constexpr double kSeconds = 2.0, kHz = 1000.0, kLevel = 0.5;
    const std::string path = Path(c.name);
    {
        SF_INFO info{};
        info.samplerate = c.rate;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The same sine goes into each channel, so mixing or duplicating channels leaves pitch and
        // level unchanged. The count is in frames, as sf_writef_double expects: 96,000 at 48 kHz,
        // whatever the number of channels.
        const auto frames = static_cast<size_t>(kSeconds * c.rate);
        std::vector<double> samples;
        for (size_t i = 0; i < frames; ++i)
            for (int k = 0; k < c.channels; ++k)
                samples.push_back(kLevel * std::sin(2 * std::numbers::pi * kHz * static_cast<double>(i) / c.rate));
        EXPECT_EQ(sf_writef_double(file, samples.data(), static_cast<sf_count_t>(frames)),
                  static_cast<sf_count_t>(frames));
        // Closing flushes the data and completes the header, so it must happen before the input
        // opens the file.
        sf_close(file);
    }
    auto progress = std::make_shared<LineInProgress>();
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInFile, path, 0, false, progress}));

    ProbeJob job;
    ASSERT_TRUE(job.Start("converted"));
    ASSERT_TRUE(progress->WaitForFinished(std::chrono::seconds(60)));
    job.Stop();

    const auto bytes = job.Bytes();
    const double seconds = static_cast<double>(bytes.size()) / 176400;
    // The tolerance of 0.02 s is 882 frames at 44.1 kHz, room for what a resampler or codec adds
    // or trims at the ends.
    EXPECT_NEAR(seconds, kSeconds, 0.02);
    for (unsigned channel : {0u, 1u}) {
        auto samples = Channel(bytes, 2, channel);
        // The middle, away from the resampler's and the codec's edges.
        std::span<const int16_t> middle(samples.data() + samples.size() / 4, samples.size() / 2);
        EXPECT_NEAR(ZeroCrossingHz(middle, 44100), kHz, 2.0) << "channel " << channel;
        // The expected RMS is about 11585, give or take 983. The margin is wide because Vorbis is
        // lossy and 8-bit samples are coarse.
        EXPECT_NEAR(Rms(middle), kLevel * 32767 / std::sqrt(2.0), 0.03 * 32767) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LineInFormatTest,
    ::testing::Values(FormatCase{"Wav48kStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2},
                      FormatCase{"Wav22kMono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
                      FormatCase{"Wav8Bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 2},
                      FormatCase{"WavFloat96k", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2},
                      FormatCase{"Flac48k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2},
                      FormatCase{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1}),
    CaseName());

// A pipe as the line-in: read once, through the descriptor the host opened,
// with a header or raw, and let go of at Stop when its writer keeps quiet.
class LineInStreamTest : public LineInTest {
protected:
    ~LineInStreamTest() override {
        // The writer thread changes writeEnd_ itself, so it has to be joined before the next line
        // reads it. Destroying a thread that is still joinable would also end the process.
        if (writer_.joinable()) writer_.join();
        if (writeEnd_ >= 0) close(writeEnd_);
    }
    // The reading end, for the input; `bytes` are written from a thread of
    // their own, then the end is closed unless `keepOpen`.
    int Pipe(std::vector<uint8_t> bytes, bool keepOpen = false) {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        writeEnd_ = ends[1];
        // A pipe holds a limited amount, less by default than the 200,000 bytes of the WAV stream
        // test. Written from the test's thread, such a stream would block before the job that
        // reads it had started.
        writer_ = std::thread([this, bytes = std::move(bytes), keepOpen] {
            size_t sent = 0;
            while (sent < bytes.size()) {
                // A write may take only part of what is offered, so the loop continues from the
                // bytes already sent and gives up at the first failure.
                ssize_t put = write(writeEnd_, bytes.data() + sent, bytes.size() - sent);
                if (put <= 0) break;
                sent += static_cast<size_t>(put);
            }
            if (!keepOpen) {
                // Closing the only writing end is what lets the reader see the end of the stream.
                // The -1 keeps the destructor from closing the descriptor a second time.
                close(writeEnd_);
                writeEnd_ = -1;
            }
        });
        return ends[0];
    }

private:
    int writeEnd_ = -1;
    std::thread writer_;
};

std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples) {
        bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
        // Shifting a negative sample copies its sign downwards, and the mask leaves just the high
        // byte: -9963 gives 0x15, then 0xD9.
        bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators take raw bytes without skipping whitespace, which formatted
    // reading would do. A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(LineInStreamTest, AWavStreamIsPlayedOnceToItsEnd) {
    std::vector<int16_t> samples;
    for (size_t n = 0; n < 50'000; ++n) {
        samples.push_back(static_cast<int16_t>(X(n) + D(n)));
        samples.push_back(static_cast<int16_t>(X(n) - D(n)));
    }
    const std::string wav = Path("stream.wav");
    ASSERT_TRUE(WriteWav(wav, 44100, 2, samples));
    auto progress = std::make_shared<LineInProgress>();
    CaptureInput input{CaptureInputKind::LineInFile, "-", 0, false, progress};
    input.descriptor = Pipe(ReadAll(wav));
    ASSERT_TRUE(SetCaptureInput(input));

    ProbeJob job;
    ASSERT_TRUE(job.Start("stream"));
    ASSERT_TRUE(progress->WaitForFinished(std::chrono::seconds(60)));
    job.Stop();
    // The stream already has the capture's rate, width and channels, so the output must equal the
    // samples byte for byte, with the WAV header left out.
    EXPECT_EQ(job.Bytes(), LittleEndian(samples));

    // Played already: a second start has nothing to play.
    ProbeJob again;
    EXPECT_FALSE(again.Start("again"));
    // The failed start may raise error boxes, and the fixture's destructor expects none.
    boxes.Clear();
}

TEST_F(LineInStreamTest, ARawStreamHasTheFormatTheHostGives) {
    // Mono at 22050 Hz, taken as stereo at the capture rate.
    const auto samples = Sine(1000, 2, 22050, 1, 0.5);
    auto progress = std::make_shared<LineInProgress>();
    CaptureInput input{CaptureInputKind::LineInFile, "-", 0, false, progress};
    input.raw = {RawSample::S16LE, 22050, 1};
    // Raw bytes carry no header, so the format above is all the reader has to go by. The 88,200
    // bytes sent should become about 352,800: twice the rate and twice the channels.
    input.descriptor = Pipe(LittleEndian(samples));
    ASSERT_TRUE(SetCaptureInput(input));

    ProbeJob job;
    ASSERT_TRUE(job.Start("raw"));
    ASSERT_TRUE(progress->WaitForFinished(std::chrono::seconds(60)));
    job.Stop();
    const auto bytes = job.Bytes();
    EXPECT_NEAR(static_cast<double>(bytes.size()) / 176400, 2.0, 0.02);
    auto left = Channel(bytes, 2, 0);
    EXPECT_NEAR(ZeroCrossingHz(left, 44100), 1000, 2.0);
}

TEST_F(LineInStreamTest, StopLetsGoOfAWriterThatKeepsQuiet) {
    // A header and a little audio, then the writer keeps its end open and
    // says nothing more: Stop must not wait for it.
    const std::string wav = Path("start.wav");
    ASSERT_TRUE(WriteWav(wav, 44100, 2, Sine(1000, 0.5, 44100, 2, 0.5)));
    auto bytes = ReadAll(wav);
    CaptureInput input{CaptureInputKind::LineInFile, "-", 0, true, nullptr};
    // With the end kept open the reader gets no end of file after the half second of audio, so it
    // is left waiting for more.
    input.descriptor = Pipe(bytes, true);
    ASSERT_TRUE(SetCaptureInput(input));

    ProbeJob job;
    ASSERT_TRUE(job.Start("quiet"));
    // Waiting for the first write makes sure Stop meets a job that is already delivering audio.
    ASSERT_TRUE(job.WaitForWriteCalls(1));
    job.Stop();
    EXPECT_FALSE(job.HasWorker());
    EXPECT_GT(job.Bytes().size(), 0u);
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
    // A valid input comes first so that there is one to keep. Its 1000 Hz matches none of the
    // refused cases, so the checks at the end cannot pass by accident.
    ASSERT_TRUE(SetCaptureInput({CaptureInputKind::LineInTone, "", 1000, true, nullptr}));
    std::string path = Path(GetParam().file);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // input is checked. For the tone cases the name is empty and the path is just the directory.
    if (path.ends_with(".txt") || path.ends_with(".raw")) std::ofstream(path) << "not a sound file\n";
    CaptureInput input{GetParam().kind, path, GetParam().hz, true, nullptr};
    // Any bytes can be read as raw samples, so the zero rate is what has to cause the refusal.
    if (path.ends_with(".raw")) input.raw = {RawSample::S16LE, 0, 2};
    std::string why;
    EXPECT_FALSE(SetCaptureInput(input, &why));
    EXPECT_FALSE(why.empty());
    CaptureInput kept = CurrentCaptureInput();
    EXPECT_EQ(kept.kind, CaptureInputKind::LineInTone);
    EXPECT_EQ(kept.toneHz, 1000);
}

// NaN compares false with every number, so a check written as hz <= 0 would let it through; it
// needs a case of its own.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineInRefusalTest,
    ::testing::Values(RefusalCase{"MissingFile", CaptureInputKind::LineInFile, "missing.wav", 0},
                      RefusalCase{"NotSound", CaptureInputKind::LineInFile, "notes.txt", 0},
                      RefusalCase{"RawWithoutRate", CaptureInputKind::LineInFile, "notes.raw", 0},
                      RefusalCase{"ZeroHertz", CaptureInputKind::LineInTone, "", 0},
                      RefusalCase{"NegativeHertz", CaptureInputKind::LineInTone, "", -440},
                      RefusalCase{"NotANumber", CaptureInputKind::LineInTone, "", std::nan("")}),
    CaseName());

TEST(LineInFrames, EightBitCaptureIsUnsignedWithTheHighByte) {
    // Each pair is one stereo frame. Two samples of -32768 add up to -65536, which 16 bits cannot
    // hold, so the averaging has to be done in a wider type.
    const int16_t in[] = {-32768, -32768, 0, 0, 32767, 32767, 256, -256};
    uint8_t out[4];
    ASSERT_EQ(ConvertFrames(in, 2, 4, 1, 8, out), 4u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    // The average 32767 has the high byte 127, and adding 128 moves it into the unsigned range:
    // 255. In the same way -32768 gives 0 and silence gives 128.
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 128);  // (256 - 256) / 2
}

}  // namespace
}  // namespace VelmoraTest
