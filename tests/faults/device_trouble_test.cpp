// A table of capture devices in trouble while a real MP3 job records: lost
// and back, lost for good, stalled, suspended; on the scripted device, on
// ALSA (through its fake) and on a real PulseAudio server (a sink's module
// unloaded and loaded again, the server killed and started again). Each row
// checks what the user is told (one box, the events), the job's account,
// the file (silence where the device was gone, nothing repeated, its
// length), and that nothing stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "fault_rig.h"
#include "hang_guard.h"
#include "platform/backends/fake_alsa.h"
#include "platform/backends/signal_measure.h"
#include "platform/backends/sound_files.h"
#include "platform/backends/sound_server.h"
#include "support/mp3_decoding.h"
#include "support/null_sinks.h"
#include "support/signal.h"
#include "support/temporary_directory.h"
#include "velmora/engine/error_texts.h"
#include "velmora/platform/alsa/alsa_backend.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/recording_events.h"
#include "velmora/platform/trace.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Clock = std::chrono::steady_clock;
using Kind = RecordingEventKind;

constexpr double kBytesPerSecond = 176400;
constexpr const char* kTemplate = "%file%_yyyymmdd";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// When something happened, as closely as the test can tell.
struct Moment {
    Clock::time_point earliest{};
    Clock::time_point latest{};
};

class EventLog {
public:
    void Add(const RecordingEvent& event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            seen_.push_back(Clock::now());
        }
        changed_.notify_all();
    }
    size_t Count(Kind kind) const {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](auto& e) { return e.kind == kind; }));
    }
    // The time the `count`th event of `kind` arrived; nothing within the limit.
    std::optional<Clock::time_point> WaitFor(Kind kind, size_t count = 1,
                                             std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> when;
        changed_.wait_for(lock, limit, [&] {
            size_t found = 0;
            for (size_t i = 0; i < events_.size(); ++i)
                if (events_[i].kind == kind && ++found == count) when = seen_[i];
            return when.has_value();
        });
        return when;
    }
    std::vector<RecordingEvent> All() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordingEvent> events_;
    std::vector<Clock::time_point> seen_;
};

struct Trouble {
    Rig rig;
    EventLog events;
    std::shared_ptr<VelmoraTest::FakeAlsa> alsa;
    // Pulse rows: what they play and where.
    std::optional<VelmoraTest::TemporaryDirectory> sounds;
    std::optional<VelmoraTest::ScopedEnvironment> environment;
    std::optional<VelmoraTest::PrivateServer> server;
    std::optional<VelmoraTest::Player> player;
    std::string sink;
    uint32_t module = 0;
    // What provoke measured.
    Moment gapBegins;
    std::optional<Moment> gapEnds;  // unset: the gap lasts until Stop
    uint64_t patternBefore = 0;     // bytes of the counting pattern before the gap
    uint64_t patternAfter = 0;      // and after it, continuing the count
    uint64_t position = 0;          // the scripted device's next pattern byte
    Clock::time_point started{};    // Start was called

    // Delivers `blocks` notification blocks of the pattern from the scripted
    // device, each taken by the worker before the next.
    bool Deliver(int blocks) {
        std::vector<uint8_t> block(rig.job->BlockBytes());
        for (int i = 0; i < blocks; ++i) {
            const uint64_t target = rig.job->Taken() + block.size();
            ScriptedCapture::FillPattern(position, block.data(), block.size());
            if (!rig.device->Append(block.data(), block.size())) return false;
            position += block.size();
            if (!rig.job->WaitTakenOrRefused(target)) return false;
        }
        return true;
    }
    std::string Tone() {
        std::string path = (sounds->Path() / "tone.wav").string();
        if (!std::filesystem::exists(path))
            VelmoraTest::WriteWav(path, 44100, 2, VelmoraTest::Sine(1000, 60, 44100, 2, 0.5));
        return path;
    }
    void Play() { player.emplace(sink, Tone()); }
};

enum class Check { ExactBytes, DecodedTone };

struct TroubleCase {
    const char* name = "";
    bool realEncoder = false;
    std::function<void(Trouble&)> arrange{};  // before Start
    std::function<void(Trouble&)> provoke{};  // while capturing
    bool comesBack = false;
    bool stall = false;  // the silence stands for a stall, not a loss
    Check check = Check::ExactBytes;
};
void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

int RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class DeviceTroubleTable : public ::testing::TestWithParam<TroubleCase> {
protected:
    void SetUp() override {
        before_ = CurrentHoldings();
        t_.rig.directory = directory_.Path();
        SetLocalClock([] { return SYSTEMTIME{2024, 5, 1, 6, 15, 0, 0, 0}; });
        SetMessageBoxHandler([this](std::string_view text) { t_.rig.Box(text); });
        SetRecordingEventHandler([this](const RecordingEvent& event) { t_.events.Add(event); });
        SetTraceSink([this](std::string_view line) { t_.rig.Trace(line); });
        t_.rig.device = std::make_shared<ScriptedCapture>();
        SetCaptureBackend(t_.rig.device);
        if (!GetParam().realEncoder) t_.rig.encoder.emplace(TEST_ENCODER_LAME);
        t_.rig.job = std::make_unique<FaultJob>(t_.rig.directory.string(), "News");
    }

    void TearDown() override {
        t_.rig.job.reset();
        t_.player.reset();
        t_.server.reset();
        t_.environment.reset();
        if (t_.module) RunQuietly("pactl unload-module " + std::to_string(t_.module));
        t_.rig.encoder.reset();
        EXPECT_EQ(t_.rig.device->StreamsOpen(), 0);
        SetCaptureBackend(nullptr);
        t_.rig.device.reset();
        t_.alsa.reset();
        SetTraceSink(nullptr);
        SetRecordingEventHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        SetLocalClock(nullptr);
        const Holdings now = CurrentHoldings();
        EXPECT_EQ(now.captureObjects, 0);
        EXPECT_EQ(now.workerThreads, before_.workerThreads);
        EXPECT_EQ(now.descriptors, before_.descriptors);
    }

    void CheckAccount(const TroubleCase& c, Moment stop) {
        const RecordingAccount account = t_.rig.job->get_LastRunAccount();
        EXPECT_EQ(account.deviceLosses, 1u);
        EXPECT_EQ(account.deviceRecoveries, c.comesBack ? 1u : 0u);
        const double silence = c.stall ? account.silenceForStall : account.silenceForDeviceLoss;
        EXPECT_EQ(c.stall ? account.silenceForDeviceLoss : account.silenceForStall, 0.0);
        EXPECT_EQ(account.silenceForOverrun, 0.0);
        EXPECT_NEAR(account.secondsSilenceInserted, silence, 1e-9);
        // The silence spans the time from the last frame before the trouble
        // to the first after it (or to Stop).
        const Moment end = t_.gapEnds.value_or(stop);
        EXPECT_GE(silence, Seconds(end.earliest - t_.gapBegins.latest) - 0.01);
        EXPECT_LE(silence, Seconds(end.latest - t_.gapBegins.earliest) + 0.01);
        if (c.check == Check::ExactBytes) {
            EXPECT_NEAR(account.secondsRecorded, static_cast<double>(t_.patternBefore + t_.patternAfter) / kBytesPerSecond,
                        1e-6);
        }
    }

    // The test encoder keeps every sample: the pattern up to the trouble,
    // zeros for exactly the silence counted, then the pattern going on.
    void CheckExactBytes() {
        const VelmoraTest::EncoderOutput out = VelmoraTest::ReadEncoderOutput(t_.rig.job->FileName());
        ASSERT_EQ(out.fault, "");
        const auto& bytes = out.sampleBytes;
        const uint64_t pattern = t_.patternBefore + t_.patternAfter;
        ASSERT_GE(bytes.size(), pattern);
        const uint64_t zeros = bytes.size() - pattern;
        const RecordingAccount account = t_.rig.job->get_LastRunAccount();
        EXPECT_NEAR(static_cast<double>(zeros), account.secondsSilenceInserted * kBytesPerSecond, 4.0);
        for (uint64_t i = 0; i < t_.patternBefore; ++i)
            ASSERT_EQ(bytes[i], ScriptedCapture::PatternByte(i)) << "before the gap, byte " << i;
        for (uint64_t i = 0; i < zeros; ++i) ASSERT_EQ(bytes[t_.patternBefore + i], 0) << "in the gap, byte " << i;
        for (uint64_t i = 0; i < t_.patternAfter; ++i)
            ASSERT_EQ(bytes[t_.patternBefore + zeros + i], ScriptedCapture::PatternByte(t_.patternBefore + i))
                << "after the gap, byte " << i << ": audio repeated or out of order";
        EXPECT_EQ(out.flushedTotal, bytes.size() / 2);
    }

    // A real recording of a tone: the file lasts as long as the job ran,
    // and holds a silence at least as long as the one inserted.
    void CheckDecodedTone(Moment start, Moment stop) {
        const VelmoraTest::DecodedMp3 decoded = VelmoraTest::DecodeMp3(t_.rig.job->FileName());
        ASSERT_EQ(decoded.error, "");
        const double seconds = static_cast<double>(decoded.Frames()) / 44100;
        EXPECT_GE(seconds, Seconds(stop.earliest - start.latest) - 0.4);
        EXPECT_LE(seconds, Seconds(stop.latest - start.earliest) + 0.2);
        std::vector<int16_t> left;
        for (size_t i = 0; i < decoded.samples.size(); i += 2) left.push_back(decoded.samples[i]);
        const RecordingAccount account = t_.rig.job->get_LastRunAccount();
        const double quiet = static_cast<double>(VelmoraTest::LongestQuiet(left, 64)) / 44100;
        EXPECT_GE(quiet, account.secondsSilenceInserted - 0.15);
        EXPECT_GT(VelmoraTest::Rms(left), 1000) << "no tone was recorded";
    }

    Trouble t_;

private:
    VelmoraTest::TemporaryDirectory directory_;
    Holdings before_;
};

TEST_P(DeviceTroubleTable, OneBoxSilenceInItsPlaceTheDeviceTakenBackAndNothingLeftOpen) {
    const TroubleCase& c = GetParam();
    if (c.arrange) c.arrange(t_);
    if (IsSkipped() || HasFatalFailure()) return;

    Moment start;
    start.earliest = Clock::now();
    t_.started = start.earliest;
    {
        HangGuard guard("Start");
        ASSERT_TRUE(t_.rig.job->Start(kTemplate)) << ::testing::PrintToString(t_.rig.Boxes());
    }
    start.latest = Clock::now();
    c.provoke(t_);
    Moment stop;
    stop.earliest = Clock::now();
    {
        HangGuard guard("Stop");
        EXPECT_TRUE(t_.rig.job->Stop());
    }
    stop.latest = Clock::now();
    if (HasFatalFailure()) return;

    EXPECT_EQ(t_.rig.Boxes(), std::vector<std::string>{kDeviceLost});
    EXPECT_EQ(t_.events.Count(Kind::DeviceLostBox), 1u);
    EXPECT_EQ(t_.events.Count(Kind::DeviceRecovered), c.comesBack ? 1u : 0u);
    EXPECT_EQ(t_.events.Count(Kind::OverrunLoss), 0u);
    EXPECT_EQ(t_.events.All().size(), c.comesBack ? 2u : 1u);
    CheckAccount(c, stop);
    if (c.check == Check::ExactBytes)
        CheckExactBytes();
    else
        CheckDecodedTone(start, stop);
}

// The scripted device: lost (or quiet) after three blocks; back or not.
void LoseScripted(Trouble& t, bool stall, bool comesBack) {
    Moment last;
    last.earliest = Clock::now();
    ASSERT_TRUE(t.Deliver(3));
    last.latest = Clock::now();
    t.gapBegins = last;
    t.patternBefore = t.position;
    if (!stall) {
        t.rig.device->SetPresent(false);
        ASSERT_TRUE(t.rig.device->LoseDevice());
    }
    ASSERT_TRUE(t.events.WaitFor(Kind::DeviceLostBox));
    EXPECT_TRUE(t.rig.job->get_IsCapturing());
    const int opens = t.rig.device->OpensSeen();
    const int starts = t.rig.device->StartsSeen();
    // Asked again about once a second while it is away.
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return t.rig.device->OpensSeen() >= opens + 1; }, std::chrono::seconds(10)));
    if (!comesBack) return;
    t.rig.device->SetPresent(true);
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return t.rig.device->StartsSeen() > starts; }, std::chrono::seconds(10)));
    Moment first;
    first.earliest = Clock::now();
    ASSERT_TRUE(t.Deliver(2));
    first.latest = Clock::now();
    t.gapEnds = first;
    t.patternAfter = t.position - t.patternBefore;
    ASSERT_TRUE(t.events.WaitFor(Kind::DeviceRecovered));
}

constexpr snd_pcm_sframes_t kPeriod = 5512;  // the job's block in frames

void InstallFakeAlsa(Trouble& t) {
    t.alsa = std::make_shared<VelmoraTest::FakeAlsa>();
    SetCaptureBackend(std::make_shared<AlsaCaptureBackend>(t.alsa));
}

// The fake PCM delivers three periods, then fails with `error`.
void TroubleFakeAlsa(Trouble& t, snd_pcm_sframes_t error, bool comesBack) {
    t.gapBegins.earliest = Clock::now();
    t.alsa->Script({kPeriod, kPeriod, kPeriod, error});
    auto box = t.events.WaitFor(Kind::DeviceLostBox);
    ASSERT_TRUE(box);
    t.gapBegins.latest = *box;
    t.patternBefore = 3 * kPeriod * 4;
    EXPECT_TRUE(t.rig.job->get_IsCapturing());
    if (!comesBack) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return;
    }
    // Back: the device opens and delivers two periods more.
    t.alsa->Locked([&] {
        t.alsa->openResult = 0;
        t.alsa->resumeBusy = 0;
    });
    t.gapEnds = Moment{Clock::now(), {}};
    t.alsa->Script({kPeriod, kPeriod});
    auto back = t.events.WaitFor(Kind::DeviceRecovered);
    ASSERT_TRUE(back);
    t.gapEnds->latest = *back;
    t.patternAfter = 2 * kPeriod * 4;
    ASSERT_TRUE(VelmoraTest::WaitUntil([&] { return t.rig.job->Taken() >= t.patternBefore + t.patternAfter; },
                                       std::chrono::seconds(10)));
}

void SkipWithoutServer() {
    if (!VelmoraTest::ServerAnswers()) GTEST_SKIP() << "no sound server: run under scripts/with-sound-server.sh";
    if (!VelmoraTest::HasProgram("paplay") || !VelmoraTest::HasProgram("pactl")) GTEST_SKIP() << "no paplay, pactl";
}

std::string SinkName(const char* what) {
    static int made = 0;
    return std::string("velmora_trouble_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++made);
}

// Records the monitor of a sink of the row's own, a tone playing into it.
void RecordPulseSink(Trouble& t, const std::string& server) {
    SetCaptureBackend(nullptr);
    t.sounds.emplace();
    t.rig.job->set_DeviceIdentity(DeviceIdentity("pulse:" + t.sink + ".monitor"));
    t.Play();
    ASSERT_TRUE(t.player->Started());
    (void)server;
}

void PulseTrouble(Trouble& t, const std::function<void()>& away, const std::function<void()>& back) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a second of tone first
    // The last fragment before the trouble came at most a server's latency
    // earlier, and a fresh null sink may hold its first second back.
    t.gapBegins.earliest = t.started;
    away();
    t.gapBegins.latest = Clock::now();
    ASSERT_TRUE(t.events.WaitFor(Kind::DeviceLostBox, 1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // away for a while: tried again in vain
    t.gapEnds = Moment{Clock::now(), {}};
    back();
    t.Play();
    auto recovered = t.events.WaitFor(Kind::DeviceRecovered, 1, std::chrono::seconds(20));
    ASSERT_TRUE(recovered) << ::testing::PrintToString(t.rig.TraceLines());
    t.gapEnds->latest = *recovered;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // and a second of tone after
}

const TroubleCase kTroubles[] = {
    {.name = "ScriptedLostAndBack",
     .provoke = [](Trouble& t) { LoseScripted(t, false, true); },
     .comesBack = true},
    {.name = "ScriptedLostForGood", .provoke = [](Trouble& t) { LoseScripted(t, false, false); }},
    {.name = "ScriptedStallsAndResumes",
     .arrange = [](Trouble& t) { t.rig.device->SetWatchForStalls(true); },
     .provoke = [](Trouble& t) { LoseScripted(t, true, true); },
     .comesBack = true,
     .stall = true},
    {.name = "ScriptedStallsForGood",
     .arrange = [](Trouble& t) { t.rig.device->SetWatchForStalls(true); },
     .provoke = [](Trouble& t) { LoseScripted(t, true, false); },
     .stall = true},
    {.name = "AlsaRemovedAndBack",
     .arrange = InstallFakeAlsa,
     .provoke =
         [](Trouble& t) {
             t.alsa->Locked([&] { t.alsa->openResult = -ENODEV; });  // reopening fails until the device is back
             TroubleFakeAlsa(t, -ENODEV, true);
         },
     .comesBack = true},
    {.name = "AlsaRemovedForGood",
     .arrange = InstallFakeAlsa,
     .provoke =
         [](Trouble& t) {
             t.alsa->Locked([&] { t.alsa->openResult = -ENODEV; });
             TroubleFakeAlsa(t, -ENODEV, false);
         }},
    // Suspended and never resuming: seen as a stall; Stop does not wait for it.
    {.name = "AlsaSuspendedForGood",
     .arrange =
         [](Trouble& t) {
             InstallFakeAlsa(t);
             t.alsa->resumeBusy = 1 << 30;
             t.alsa->stateAfterRecover = SND_PCM_STATE_RUNNING;
         },
     .provoke = [](Trouble& t) { TroubleFakeAlsa(t, -ESTRPIPE, false); },
     .stall = true},
    {.name = "AlsaSuspendedAndBack",
     .arrange =
         [](Trouble& t) {
             InstallFakeAlsa(t);
             t.alsa->resumeBusy = 1 << 30;
             t.alsa->stateAfterRecover = SND_PCM_STATE_RUNNING;
         },
     .provoke = [](Trouble& t) { TroubleFakeAlsa(t, -ESTRPIPE, true); },
     .comesBack = true,
     .stall = true},
    {.name = "PulseSinkUnloadedAndLoadedAgain",
     .realEncoder = true,
     .arrange =
         [](Trouble& t) {
             SkipWithoutServer();
             if (::testing::Test::IsSkipped()) return;
             t.sink = SinkName("unload");
             t.module = LoadNullSink({}, t.sink);
             ASSERT_NE(t.module, 0u);
             RecordPulseSink(t, {});
         },
     .provoke =
         [](Trouble& t) {
             PulseTrouble(
                 t,
                 [&] {
                     t.player.reset();
                     ASSERT_EQ(RunQuietly("pactl unload-module " + std::to_string(t.module)), 0);
                     t.module = 0;
                 },
                 [&] {
                     t.module = LoadNullSink({}, t.sink);
                     ASSERT_NE(t.module, 0u);
                 });
         },
     .comesBack = true,
     .check = Check::DecodedTone},
    {.name = "PulseServerKilledAndStartedAgain",
     .realEncoder = true,
     .arrange =
         [](Trouble& t) {
             if (!VelmoraTest::HasProgram("pulseaudio") || !VelmoraTest::HasProgram("paplay"))
                 GTEST_SKIP() << "no pulseaudio, paplay";
             t.sounds.emplace();
             t.sink = SinkName("server");
             t.server.emplace(t.sounds->Path() / "server", t.sink);
             std::filesystem::create_directory(t.sounds->Path() / "server");
             ASSERT_TRUE(t.server->Start());
             t.environment.emplace("PULSE_SERVER", t.server->Address());
             SetCaptureBackend(nullptr);
             t.rig.job->set_DeviceIdentity(DeviceIdentity("pulse:" + t.sink + ".monitor"));
             t.Play();
         },
     .provoke =
         [](Trouble& t) {
             PulseTrouble(
                 t,
                 [&] {
                     t.player.reset();
                     t.server->Kill();
                 },
                 [&] { ASSERT_TRUE(t.server->Start()); });
         },
     .comesBack = true,
     .check = Check::DecodedTone},
};

INSTANTIATE_TEST_SUITE_P(Devices, DeviceTroubleTable, ::testing::ValuesIn(kTroubles),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest

namespace VelmoraTest {
namespace {

// A job held up for longer than its ring holds (the worker kept inside one
// delivery for 4 s, as a paused process or a swap storm would): PulseAudio
// keeps what the ring has no room for, so nothing is lost, nothing comes out
// of order, and no stall is taken for a loss.
TEST(HeldUpJob, LosesNothingFromAServerThatBuffers) {
    SkipWithoutServer();
    if (::testing::Test::IsSkipped()) return;
    VelmoraTest::TemporaryDirectory directory;
    Trouble t;
    t.rig.directory = directory.Path();
    SetMessageBoxHandler([&](std::string_view text) { t.rig.Box(text); });
    SetTraceSink([&](std::string_view line) { t.rig.Trace(line); });
    SetCaptureBackend(nullptr);
    t.sink = SinkName("held");
    t.module = LoadNullSink({}, t.sink);
    ASSERT_NE(t.module, 0u);
    t.rig.job = std::make_unique<FaultJob>(directory.String(), "News");
    RecordPulseSink(t, {});

    ASSERT_TRUE(t.rig.job->Start(kTemplate));
    ASSERT_TRUE(t.rig.job->WaitEntered(1));
    const auto firstAudio = Clock::now();  // a fresh null sink gives its first audio late
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the tone is coming
    t.rig.job->HoldWorker();
    std::this_thread::sleep_for(std::chrono::seconds(4));  // twice what the ring holds
    t.rig.job->ReleaseWorker();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    t.rig.job->Stop();
    const auto stopped = Clock::now();

    EXPECT_TRUE(t.rig.Boxes().empty()) << ::testing::PrintToString(t.rig.Boxes());
    const RecordingAccount account = t.rig.job->get_LastRunAccount();
    EXPECT_EQ(account.deviceLosses, 0u);
    EXPECT_EQ(account.secondsSilenceInserted, 0.0);
    for (const auto& line : t.rig.TraceLines()) EXPECT_NE(line.rfind("capture overrun", 0), 0u) << line;

    const VelmoraTest::DecodedMp3 decoded = VelmoraTest::DecodeMp3(t.rig.job->FileName());
    ASSERT_EQ(decoded.error, "");
    std::vector<int16_t> left;
    for (size_t i = 0; i < decoded.samples.size(); i += 2) left.push_back(decoded.samples[i]);
    const size_t onset = VelmoraTest::Onset(left, 1000);
    ASSERT_LT(onset, left.size()) << "no tone was recorded";
    // From the tone's onset on, no hole: what the server kept came in order.
    std::span<const int16_t> tone(left.begin() + static_cast<std::ptrdiff_t>(onset), left.end() - 44100 / 10);
    EXPECT_LT(VelmoraTest::LongestQuiet(tone, 1000), 44100u / 50) << "a gap of 20 ms or more";
    EXPECT_NEAR(ZeroCrossingHz(tone, 44100), 1000, 2);
    // All of the time from the first audio to Stop is in the file: the four
    // seconds held up were kept, not cut out.
    EXPECT_GE(static_cast<double>(left.size()) / 44100, Seconds(stopped - firstAudio) - 0.3);

    t.rig.job.reset();
    t.player.reset();
    RunQuietly("pactl unload-module " + std::to_string(t.module));
    SetTraceSink(nullptr);
    SetMessageBoxHandler(nullptr);
}

}  // namespace
}  // namespace VelmoraTest
