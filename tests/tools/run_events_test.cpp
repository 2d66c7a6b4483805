// The events of a run as a user meets them through the installed recorder:
// a device that goes and comes back, a save location that takes nothing for
// longer than the write buffer holds or that has not taken the end of the
// recording at the stop. For each: the event line as it happens (its token,
// and a text with the numbers), the summary's account, the exit status, and
// the file against the time recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoded_audio.h"
#include "installed_recorder.h"
#include "platform/backends/signal_measure.h"
#include "recorder_report.h"
#include "support/case_name.h"
#include "support/freezable_volume.h"
#include "support/null_sinks.h"
#include "support/temporary_directory.h"
#include "support/wait_until.h"
#include "tone_file.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kIncomplete = 3;
constexpr double kFrameSeconds = 1152.0 / 44100.0;  // one MPEG-1 Layer III frame at 44.1 kHz
// 128 kbit/s, the recorder's default: bytes of the file per second of audio.
constexpr uintmax_t kFileBytesPerSecond = 16000;
const std::string kDeviceLostBox = "キャプチャデバイスが失われました";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

uintmax_t FileBytes(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Until the file holds `bytes`: the recording has come that far.
bool FileReaches(const fs::path& path, uintmax_t bytes) {
    return WaitUntil([&] { return FileBytes(path) >= bytes; }, 60s);
}

// The left channel of the decoded file.
std::vector<int16_t> Left(const DecodedAudio& audio) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < audio.samples.size(); i += static_cast<size_t>(audio.channels))
        left.push_back(audio.samples[i]);
    return left;
}

// ---------------------------------------------------------------------------
// A chosen PulseAudio device unplugged and plugged in again: its sink's
// module unloaded and loaded under the same name.

class DeviceBack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SoundServerAnswers()) GTEST_SKIP() << "no sound server answers (run under scripts/with-sound-server.sh)";
        sink_ = "velmora_rec_back_" + std::to_string(getpid());
        module_ = LoadNullSink({}, sink_);
        ASSERT_NE(module_, 0u) << "pactl cannot load a null sink";
        tone_ = folder_.Path() / "tone.wav";
        ASSERT_FALSE(WriteToneWav(tone_, 120.0, {{1000.0, 0.5}, {1000.0, 0.5}}).empty());
    }
    void TearDown() override {
        player_.reset();
        if (module_ != 0) UnloadModule({}, module_);
    }

    // A player asking for a short latency, as a live source has: the
    // monitor then delivers what is played soon after, up to the stop.
    void Play() {
        player_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"paplay", "--latency-msec=50", "--device=" + sink_, tone_.string()});
        ASSERT_TRUE(player_->Started());
    }

    TemporaryDirectory folder_;
    std::string sink_;
    uint32_t module_ = 0;
    fs::path tone_;
    std::unique_ptr<ChildProcess> player_;
};

TEST_F(DeviceBack, TheLineSaysHowLongItWasAwayTheFileHoldsTheWholeRunAndTheStatusIsThree) {
    Play();
    const auto spawned = Clock::now();
    // --trace: the recorder's own word that it asked for the device in vain.
    auto recorder = StartRecorder({"record", "--device", sink_ + ".monitor", "--dir", folder_.String(), "--template",
                                   "back", "--trace"});
    const auto path = recorder->FirstLine(30s);
    ASSERT_TRUE(path.has_value()) << "the recording did not start";
    ASSERT_TRUE(FileReaches(*path, 1)) << "no audio came";
    const auto firstData = Clock::now();
    ASSERT_TRUE(FileReaches(*path, kFileBytesPerSecond)) << "no second of audio before the device went";

    const auto leaving = Clock::now();
    player_.reset();
    ASSERT_TRUE(UnloadModule({}, module_));
    module_ = 0;
    const auto gone = Clock::now();
    ASSERT_TRUE(recorder->WaitForError(kDeviceLostBox, 30s)) << "no device-lost box";
    ASSERT_TRUE(recorder->WaitForError("capture device: not back yet", 30s)) << "the device was not asked for again";

    const auto returning = Clock::now();
    module_ = LoadNullSink({}, sink_);
    ASSERT_NE(module_, 0u);
    Play();
    ASSERT_TRUE(recorder->WaitForError("velmora-rec: device-recovered: ", 30s)) << "no device-recovered line";
    const auto back = Clock::now();
    ASSERT_TRUE(FileReaches(*path, FileBytes(*path) + kFileBytesPerSecond)) << "no second of audio after it came back";

    const auto stopping = Clock::now();
    recorder->Signal(SIGINT);
    ProcessResult result = recorder->Wait(60s);
    const auto ended = Clock::now();
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, kIncomplete) << result.err;
    EXPECT_EQ(Occurrences(result.err, kDeviceLostBox), 1u) << "one box for one loss\n" << result.err;

    // The line: the device is back, after how much silence, and where the
    // recording goes on.
    const auto lines = EventTexts(result.err, "device-recovered");
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find("recording continues into the same file"), std::string::npos) << lines[0];
    const auto away = NumberAfter(lines[0], "back after ");
    ASSERT_TRUE(away.has_value()) << "no length of the silence in: " << lines[0];
    // From the last audio before the unload to the first after the load.
    EXPECT_GE(*away, Seconds(returning - gone) - 0.05) << lines[0];
    EXPECT_LE(*away, Seconds(back - leaving) + 1.0) << lines[0];

    // The summary: the same silence, for a lost device, lost once and back once.
    const auto summary = SilenceLine(result.err);
    ASSERT_TRUE(summary.has_value()) << "no summary of the silence, or one of another shape:\n" << result.err;
    EXPECT_NEAR(summary->total, *away, 0.06);  // tenths against hundredths
    EXPECT_EQ(summary->lostDevice, summary->total);
    EXPECT_EQ(summary->stalledDevice, 0.0);
    EXPECT_EQ(summary->overrun, 0.0);
    EXPECT_EQ(summary->deviceLosses, 1);
    EXPECT_EQ(summary->deviceRecoveries, 1);

    // The file lasts as long as the run, silence standing for the time away
    // and the tone on both sides of it.
    ASSERT_EQ(result.out, *path + "\n");
    const DecodedAudio audio = DecodeMp3(*path);
    ASSERT_EQ(audio.error, "");
    // Timed from the first audio in the file: a null sink's monitor gives
    // its first audio a second or so after the recording starts.
    EXPECT_GE(audio.Seconds(), Seconds(stopping - firstData) - 0.2)
        << "first audio to stop " << Seconds(stopping - firstData) << " s, away " << *away << " s\n" << result.err;
    EXPECT_LE(audio.Seconds(), Seconds(ended - spawned) + 0.2);
    const auto left = Left(audio);
    EXPECT_GE(static_cast<double>(LongestQuiet(left, 64)) / 44100.0, *away - 0.15);
    const size_t onset = Onset(left, 1000);
    ASSERT_LT(onset, left.size()) << "no tone was recorded";
    const std::span<const int16_t> heard(left);
    EXPECT_GT(Rms(heard.first(onset + 22050).last(22050)), 1000) << "no tone before the loss";
    EXPECT_GT(Rms(heard.last(44100 / 2 + 44100 / 10).first(44100 / 2)), 1000) << "no tone after the device came back";
}

// ---------------------------------------------------------------------------
// A recorder held still (SIGSTOP: a paused machine, a swap storm) for longer
// than the card's buffer holds, while the card goes on capturing: it
// overruns. The card is ALSA's, through alsa-lib's plugin interface (this
// machine may have no sound hardware); the recorder takes ALSA, as on a
// machine without a sound server.

struct OverrunCase {
    const char* name;
    std::chrono::milliseconds held;
};

class HeldStill : public ::testing::TestWithParam<OverrunCase> {
protected:
    void SetUp() override {
        const char* systemConfigurations[] = {"/usr/share/alsa/alsa.conf", "/usr/local/share/alsa/alsa.conf",
                                              "/etc/alsa/alsa.conf"};
        std::string system;
        for (const char* candidate : systemConfigurations)
            if (fs::exists(candidate)) system = candidate;
        if (system.empty()) GTEST_SKIP() << "no ALSA configuration on this machine";
        const fs::path ours = folder_.Path() / "asound.conf";
        std::ofstream(ours) << "pcm_type.velmora_clocked { lib \"" VELMORA_CLOCKED_CARD "\" }\n"
                            << "pcm.clocked { type velmora_clocked hint { show on description \"Clocked card\" } }\n";
        options_.environment["ALSA_CONFIG_PATH"] = system + ":" + ours.string();
        // No sound server answers: the recorder records through ALSA.
        options_.environment["PULSE_SERVER"] = "unix:" + (folder_.Path() / "no-server").string();
    }

    TemporaryDirectory folder_;
    ProcessOptions options_;
};

TEST_P(HeldStill, TheOverrunIsToldSilenceStandsForItAndTheStatusIsThree) {
    const auto& c = GetParam();
    const auto spawned = Clock::now();
    auto recorder =
        StartRecorder({"record", "--device", "clocked", "--dir", folder_.String(), "--template", "held"}, options_);
    const auto path = recorder->FirstLine(30s);
    const auto started = Clock::now();
    ASSERT_TRUE(path.has_value()) << "the recording did not start";
    ASSERT_TRUE(FileReaches(*path, kFileBytesPerSecond)) << "no second of audio before the recorder was held";

    const auto holding = Clock::now();
    recorder->Signal(SIGSTOP);
    const auto held = Clock::now();
    std::this_thread::sleep_for(c.held);  // the pause itself, not a wait for anything
    const auto releasing = Clock::now();
    recorder->Signal(SIGCONT);
    const auto released = Clock::now();
    ASSERT_TRUE(recorder->WaitForError("velmora-rec: overrun-loss: ", 30s)) << "no overrun-loss line";
    // The silence (at most the pause and half a second) and a second of tone.
    const auto after = static_cast<uintmax_t>((Seconds(c.held) + 1.5) * kFileBytesPerSecond);
    ASSERT_TRUE(FileReaches(*path, FileBytes(*path) + after)) << "no second of audio after it";

    const auto stopping = Clock::now();
    recorder->Signal(SIGINT);
    ProcessResult result = recorder->Wait(60s);
    const auto ended = Clock::now();
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, kIncomplete) << result.err;
    EXPECT_EQ(Occurrences(result.err, kDeviceLostBox), 0u) << "an overrun is no lost device\n" << result.err;

    // The line: bytes and seconds lost, silence in their place, and why.
    const auto lines = EventTexts(result.err, "overrun-loss");
    ASSERT_EQ(lines.size(), 1u) << result.err;
    const auto bytesLost = NumberBefore(lines[0], " bytes (");
    const auto secondsLost = NumberAfter(lines[0], " bytes (");
    ASSERT_TRUE(bytesLost && secondsLost) << "no bytes and seconds lost in: " << lines[0];
    const double bytes = *bytesLost;
    const double lost = *secondsLost;
    EXPECT_NEAR(bytes / 176400.0, lost, 0.005 + 1e-9) << lines[0];
    EXPECT_NE(lines[0].find("silence stands in their place"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("alsa overrun"), std::string::npos) << lines[0];
    // All the card captured while the recorder was held, and the little
    // since its last read before.
    EXPECT_GE(lost, Seconds(releasing - held) - 0.05) << lines[0];
    EXPECT_LE(lost, Seconds(released - holding) + 0.5) << lines[0];

    // The summary: that silence, for the overrun alone; the bytes lost.
    const auto summary = SilenceLine(result.err);
    ASSERT_TRUE(summary.has_value()) << "no summary of the silence, or one of another shape:\n" << result.err;
    EXPECT_NEAR(summary->total, lost, 0.06);  // tenths against hundredths
    EXPECT_EQ(summary->overrun, summary->total);
    EXPECT_EQ(summary->lostDevice, 0.0);
    EXPECT_EQ(summary->stalledDevice, 0.0);
    EXPECT_FALSE(summary->deviceLosses.has_value()) << "no device was lost: " << result.err;
    const auto problems = SummaryLine(result.err, "not a clean recording: ");
    ASSERT_TRUE(problems.has_value()) << result.err;
    const std::string bytesTold = std::to_string(static_cast<uint64_t>(bytes)) + " bytes lost to overruns";
    EXPECT_NE(problems->find(bytesTold), std::string::npos) << *problems;

    // The file lasts as long as the run: silence where the card overran,
    // the tone on both sides.
    ASSERT_EQ(result.out, *path + "\n");
    const DecodedAudio audio = DecodeMp3(*path);
    ASSERT_EQ(audio.error, "");
    EXPECT_GE(audio.Seconds(), Seconds(stopping - started) - 0.2) << "lost " << lost << " s\n" << result.err;
    EXPECT_LE(audio.Seconds(), Seconds(ended - spawned) + 0.2) << "lost " << lost << " s\n" << result.err;
    const auto left = Left(audio);
    EXPECT_GE(static_cast<double>(LongestQuiet(left, 64)) / 44100.0, lost - 0.15);
    const std::span<const int16_t> heard(left);
    EXPECT_GT(Rms(heard.first(44100 / 2)), 1000) << "no tone before the overrun";
    EXPECT_GT(Rms(heard.last(44100 / 2 + 44100 / 10).first(44100 / 2)), 1000) << "no tone after the overrun";
}

INSTANTIATE_TEST_SUITE_P(Recorder, HeldStill,
                         ::testing::Values(OverrunCase{"ForLessThanTheCaptureRing", 1500ms},
                                           OverrunCase{"ForLongerThanTheCaptureRing", 4000ms}),
                         CaseName());

// ---------------------------------------------------------------------------
// A save location that takes nothing (a frozen file system: a stalled NAS,
// a disk gone to sleep) for longer than the write buffer holds.

// 16-bit stereo frames of a 1 kHz tone, from frame `first` on.
std::vector<int16_t> ToneFrames(uint64_t first, size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / 44100.0;
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 1000.0 * t));
    }
    return samples;
}

// Writes everything to a pipe, waiting for room at most until `deadline`.
bool WriteAll(int fd, const void* data, size_t bytes, Clock::time_point deadline) {
    auto from = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        pollfd ready{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t wrote = write(fd, from, bytes);
        if (wrote < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (wrote > 0) from += wrote, bytes -= static_cast<size_t>(wrote);
    }
    return true;
}

// The writing end of a named pipe the recorder reads.
class PipeWriter {
public:
    explicit PipeWriter(const fs::path& fifo) : fd_(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PipeWriter() { Close(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool Open() const { return fd_ >= 0; }
    // `seconds` of the tone, on from what was written before.
    bool WriteTone(double seconds, Clock::time_point deadline) {
        const auto frames = static_cast<uint64_t>(seconds * 44100.0);
        for (uint64_t done = 0; done < frames;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(frames - done, 44100));
            const auto samples = ToneFrames(written_ + done, piece);
            if (!WriteAll(fd_, samples.data(), samples.size() * sizeof(int16_t), deadline)) return false;
            done += piece;
        }
        written_ += frames;
        return true;
    }
    double SecondsWritten() const { return static_cast<double>(written_) / 44100.0; }
    // The end of the input: the recorder stops.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    uint64_t written_ = 0;
};

TEST(FrozenSaveLocation, FramesBeyondTheWriteBufferAreDroppedAndTold) {
    TemporaryDirectory scratch;
    FreezableVolume volume(scratch.Path() / "volume.img", scratch.Path() / "volume");
    if (!volume.Mounted()) GTEST_SKIP() << "no freezable volume here: " << volume.Failure();
    const fs::path fifo = scratch.Path() / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // The input as fast as it encodes: the buffer's minute of audio and more
    // is there in seconds, not in minutes.
    auto recorder = StartRecorder({"record", "--input", fifo.string(), "--input-format", "s16le:44100:2", "--fast",
                                   "--dir", volume.Path().string(), "--template", "dropped"});
    ASSERT_TRUE(recorder->WaitForError("waiting for a writer", 30s));
    PipeWriter input(fifo);
    ASSERT_TRUE(input.Open());
    const auto deadline = Clock::now() + 5min;
    ASSERT_TRUE(input.WriteTone(2.0, deadline));
    const auto path = recorder->FirstLine(30s);
    ASSERT_TRUE(path.has_value()) << "the recording did not start";

    // The file exists; from now on it takes nothing.
    ASSERT_TRUE(volume.Freeze());
    ASSERT_TRUE(input.WriteTone(100.0, deadline)) << "the recorder stopped reading its input";
    ASSERT_TRUE(recorder->WaitForError("velmora-rec: frames-dropped: ", 120s)) << "no frames-dropped line";
    // Thawed before the input ends, so that Stop finds a disk that takes
    // data, however long Stop would wait for one that does not.
    ASSERT_TRUE(volume.Thaw());
    input.Close();
    ProcessResult result = recorder->Wait(120s);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, kIncomplete) << result.err;

    const auto lines = EventTexts(result.err, "frames-dropped");
    ASSERT_EQ(lines.size(), 1u) << "one line when dropping begins\n" << result.err;
    EXPECT_NE(lines[0].find("MP3 frames are being dropped"), std::string::npos) << lines[0];
    EXPECT_EQ(EventTexts(result.err, "write-failed").size(), 0u) << "a disk that blocks is no failed write\n"
                                                                  << result.err;

    // The summary: how many frames, how much audio they held, and why. No
    // silence stands for them: the file is shorter by that much instead.
    const auto problems = SummaryLine(result.err, "not a clean recording: ");
    ASSERT_TRUE(problems.has_value()) << result.err;
    const auto dropped = NumberAfter(*problems, "recording: ");
    ASSERT_TRUE(dropped.has_value()) << *problems;
    EXPECT_NE(problems->find(" MP3 frames dropped ("), std::string::npos) << *problems;
    EXPECT_NE(problems->find("of audio missing from the file) while the file took no data"), std::string::npos)
        << *problems;
    const double droppedSeconds = *dropped * kFrameSeconds;
    const auto told = NumberAfter(*problems, "dropped (0:");
    ASSERT_TRUE(told.has_value()) << *problems;
    EXPECT_NEAR(*told, std::fmod(droppedSeconds, 60.0), 0.05 + 1e-6) << *problems;
    EXPECT_FALSE(SilenceLine(result.err).has_value()) << result.err;

    // What was queued while the disk was frozen reached the file: a minute
    // of audio and more; only whole frames beyond that are missing, exactly
    // as many as were counted.
    ASSERT_EQ(result.out, *path + "\n");
    const DecodedAudio audio = DecodeMp3(*path);
    ASSERT_EQ(audio.error, "");
    EXPECT_GE(audio.Seconds(), 60.0);
    EXPECT_GT(*dropped, 0.0);
    const double expected = input.SecondsWritten() - droppedSeconds;
    // The encoder's delay and its last frame's padding come on top.
    EXPECT_GE(audio.Seconds(), expected - 1e-3);
    EXPECT_LE(audio.Seconds(), expected + 3 * kFrameSeconds);
}


// ---------------------------------------------------------------------------
// A save location that stops answering just before the stop and has not
// taken the end of the recording when Stop gives up waiting for it: the
// recorder waits for the disk, which takes the end later, or for the user,
// who gives up on it.

const std::string kWaitingLine =
    "velmora-rec: waiting for the disk to take the end of the recording (Ctrl-C again to give up)";

class SaveLocationFrozenAtStop : public ::testing::Test {
protected:
    void SetUp() override {
        volume_.emplace(scratch_.Path() / "volume.img", scratch_.Path() / "volume");
        if (!volume_->Mounted()) GTEST_SKIP() << "no freezable volume here: " << volume_->Failure();
    }
    // A recorder whose writer is still held in the kernel can be reaped
    // only once the volume thaws.
    void TearDown() override {
        if (volume_) volume_->Thaw();
        recorder_.reset();
    }

    // Records the tone, freezes the volume, records on for a while that
    // the disk takes nothing of, stops with SIGINT and waits until the
    // recorder says it waits for the disk: Stop has returned, and the
    // writer holds the end of the file.
    void StopWhileFrozen() {
        spawned_ = Clock::now();
        recorder_ = StartRecorder({"record", "--input", "tone", "--dir", volume_->Path().string(), "--template", "late"});
        const auto path = recorder_->FirstLine(30s);
        started_ = Clock::now();
        ASSERT_TRUE(path.has_value()) << "the recording did not start";
        path_ = *path;
        ASSERT_TRUE(FileReaches(path_, 2 * kFileBytesPerSecond)) << "no two seconds of audio";
        ASSERT_TRUE(volume_->Freeze());
        bytesWhenFrozen_ = FileBytes(path_);
        std::this_thread::sleep_for(1500ms);  // the recording's last stretch itself, not a wait for anything
        stopping_ = Clock::now();
        recorder_->Signal(SIGINT);
        ASSERT_TRUE(recorder_->WaitForError(kWaitingLine, 60s)) << "no waiting line";
        EXPECT_FALSE(recorder_->MainThreadEnded()) << "it did not wait";
        EXPECT_EQ(FileBytes(path_), bytesWhenFrozen_) << "a write got through: no stall was tested";
    }

    TemporaryDirectory scratch_;
    std::optional<FreezableVolume> volume_;
    std::unique_ptr<ChildProcess> recorder_;
    fs::path path_;
    uintmax_t bytesWhenFrozen_ = 0;
    Clock::time_point spawned_, started_, stopping_;
};

TEST_F(SaveLocationFrozenAtStop, WhenTheDiskTakesTheEndLaterTheFileIsCompleteAndTheStatusIsZero) {
    ASSERT_NO_FATAL_FAILURE(StopWhileFrozen());
    ASSERT_TRUE(volume_->Thaw());
    ProcessResult result = recorder_->Wait(120s);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;

    // Told at the stop, then told that the disk took it after all.
    EXPECT_EQ(EventTexts(result.err, "file-close-failed").size(), 1u) << result.err;
    const auto late = EventTexts(result.err, "file-completed-late");
    ASSERT_EQ(late.size(), 1u) << result.err;
    EXPECT_NE(late[0].find("the file is complete"), std::string::npos) << late[0];
    EXPECT_TRUE(EventTexts(result.err, "file-failed-late").empty()) << result.err;
    EXPECT_LT(result.err.find(kWaitingLine), result.err.find("velmora-rec: file-completed-late: ")) << result.err;

    // The summary: the whole file, read again after its end came; no problem.
    EXPECT_FALSE(SummaryLine(result.err, "not a clean recording").has_value()) << result.err;
    EXPECT_EQ(Occurrences(result.err, "could not be closed properly"), 0u) << result.err;
    const auto recorded = SummaryLine(result.err, "recorded ");
    ASSERT_TRUE(recorded.has_value()) << result.err;
    const auto kilobytes = NumberAfter(*recorded, "of audio (");
    ASSERT_TRUE(kilobytes.has_value()) << *recorded;
    EXPECT_NEAR(*kilobytes, static_cast<double>(FileBytes(path_)) / 1000.0, 0.05 + 1e-9) << *recorded;
    EXPECT_GT(FileBytes(path_), bytesWhenFrozen_ + kFileBytesPerSecond) << "the end never reached the file";

    // The file holds the whole run, the stretch the disk held back too.
    ASSERT_EQ(result.out, path_.string() + "\n");
    const DecodedAudio audio = DecodeMp3(path_);
    ASSERT_EQ(audio.error, "");
    EXPECT_GE(audio.Seconds(), Seconds(stopping_ - started_) - 0.2) << result.err;
    EXPECT_LE(audio.Seconds(), Seconds(stopping_ - spawned_) + 0.5) << result.err;
    const auto left = Left(audio);
    const std::span<const int16_t> heard(left);
    EXPECT_GT(Rms(heard.last(44100 / 2 + 44100 / 10).first(44100 / 2)), 1000) << "no tone at the end";
}

TEST_F(SaveLocationFrozenAtStop, ASecondSignalGivesUpWhileTheDiskIsStillFrozenAndTheStatusIsThree) {
    ASSERT_NO_FATAL_FAILURE(StopWhileFrozen());
    recorder_->Signal(SIGINT);
    ASSERT_TRUE(recorder_->WaitForError("velmora-rec: giving up on SIGINT: ", 60s)) << "it did not give up";
    // Its own part is done with the disk still frozen. The process as a
    // whole ends only when the writer's thread leaves the write the frozen
    // disk holds in the kernel, which no signal can make it do.
    EXPECT_TRUE(WaitUntil([&] { return recorder_->MainThreadEnded(); }, 60s)) << "it still waits";
    EXPECT_TRUE(volume_->Frozen());
    EXPECT_EQ(FileBytes(path_), bytesWhenFrozen_);

    ASSERT_TRUE(volume_->Thaw());
    ProcessResult result = recorder_->Wait(120s);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, kIncomplete) << result.err;
    EXPECT_TRUE(EventTexts(result.err, "file-completed-late").empty()) << result.err;
    EXPECT_TRUE(EventTexts(result.err, "file-failed-late").empty()) << result.err;
    const auto problems = SummaryLine(result.err, "not a clean recording: ");
    ASSERT_TRUE(problems.has_value()) << result.err;
    EXPECT_NE(problems->find("the file is not complete"), std::string::npos) << *problems;

    // What the disk took before it froze, in whole frames; its end is missing.
    const DecodedAudio audio = DecodeMp3(path_);
    ASSERT_EQ(audio.error, "");
    EXPECT_NEAR(audio.Seconds(), static_cast<double>(bytesWhenFrozen_) / kFileBytesPerSecond, 0.1);
    EXPECT_LT(audio.Seconds(), Seconds(stopping_ - started_) - 1.0);
}

}  // namespace
}  // namespace VelmoraTest
