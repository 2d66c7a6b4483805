// Capture from a real PulseAudio server: the one scripts/with-sound-server.sh
// runs (null sinks sinkA and sinkB, ALSA's default routed to it), with sinks
// of each test's own for playing and measuring, and private servers the
// tests kill and restart. Without a server the tests that need one are
// skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "support/case_name.h"
#include "engine/probe_job.h"
#include "recording_sink.h"
#include "signal_measure.h"
#include "sound_files.h"
#include "sound_server.h"
#include "support/error_boxes.h"
#include "support/temporary_directory.h"
#include "support/trace_lines.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/dsound.h"
#include "velmora/platform/pulse/pulse_connection.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Plays known tones into null sinks and measures what the capture code records from their
// monitors; other tests cover enumeration, the choice of back-end and servers that go away. A tone
// test selects a route with SetCaptureInput, starts a ProbeJob, and only then a Player, after
// which ToneAfterOnset polls the job's growing bytes until there is enough tone to measure. The
// selected input outlives a test body, so SharedServerTest's destructor puts it back. The
// private-server tests instead give the server's address directly to a PulseCaptureBackend.
constexpr int kRate = 44100;
// 44100 frames of two 16-bit channels: 44100 * 2 * 2 = 176400. It has to change together with
// kRate.
constexpr size_t kBytesPerSecond = 176400;

CaptureInput Input(CaptureInputKind kind) {
    CaptureInput input;
    input.kind = kind;
    return input;
}

// PulseAudio names a sink's monitor source after the sink, so "sinkA" becomes
// "pulse:sinkA.monitor". The identity depends on this exact spelling.
GUID Monitor(const char* sink) { return DeviceIdentity(std::string("pulse:") + sink + ".monitor"); }

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define SKIP_WITHOUT_SERVER()                                                                       \
    do {                                                                                            \
        if (!ServerAnswers()) GTEST_SKIP() << "no sound server: run under scripts/with-sound-server.sh"; \
    } while (0)

// An answering server is not enough here, since it may be one that was set up without the two
// sinks.
#define SKIP_WITHOUT_SHARED_SERVER()                                                                    \
    do {                                                                                                \
        if (!ServerAnswers()) GTEST_SKIP() << "no sound server: run under scripts/with-sound-server.sh"; \
        PulseCaptureBackend probe;                                                                      \
        if (!probe.HasDevice(Monitor("sinkA")) || !probe.HasDevice(Monitor("sinkB")))                  \
            GTEST_SKIP() << "the server has no sinkA and sinkB";                                        \
    } while (0)

class SharedServerTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so `boxes` can still be counted, and a
    // failure here still belongs to the test that just ran.
    ~SharedServerTest() override {
        SetCaptureInput({});
        EXPECT_EQ(boxes.Count(), 0u);
    }

    // A tone file of `seconds`, at half of full scale.
    std::string Tone(double hz, double seconds = 30) {
        // The name holds only whole hertz: 1000 gives tone-1000.wav. Two tones in one test need
        // different whole frequencies, or the second overwrites the first.
        std::string path = (directory.Path() / ("tone-" + std::to_string(static_cast<int>(hz)) + ".wav")).string();
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(WriteWav(path, kRate, 2, Sine(hz, seconds, kRate, 2, 0.5)));
        return path;
    }

    // Lets the job capture until the tone has lasted `seconds` past its onset.
    static std::vector<int16_t> ToneAfterOnset(ProbeJob& job, double seconds) {
        // `want` counts from the start of the capture, silence included, and grows from one second
        // to thirty in half-second steps. With an onset at 0.7 s and 1.5 s of tone wanted, the
        // capture must reach 2.2 s, so the round that waits for 2.5 s is sure to have enough.
        for (size_t want = kBytesPerSecond; want <= 30 * kBytesPerSecond; want += kBytesPerSecond / 2) {
            if (!job.WaitForBytes(want, std::chrono::seconds(20))) break;
            auto left = Channel(job.Bytes(), 2, 0);
            // 4000 lies above silence and well below the tone's peak of about 16383, so the onset
            // falls within the first cycle.
            size_t onset = Onset(left, 4000);
            if (onset < left.size() && static_cast<double>(left.size() - onset) >= seconds * kRate)
                return std::vector<int16_t>(left.begin() + static_cast<ptrdiff_t>(onset), left.end());
        }
        // Empty stands for both a wait that timed out and a tone that never lasted long enough;
        // callers must check for it before measuring.
        return {};
    }

    // Holds the tone files. Players are locals of the test bodies, so they end before the
    // directory goes.
    TemporaryDirectory directory;
    ErrorBoxes boxes;
};

struct Entry {
    GUID id;
    std::string description;
};

// Splits the listing in two: the first callback is reported through the out-parameters, and later
// ones become entries. With no callback at all the result is empty, `firstIsDefault` is false and
// `module` is empty.
std::vector<Entry> Enumerate(bool* firstIsDefault, std::string* module) {
    struct Listing {
        std::vector<Entry> entries;
        bool firstIsDefault = false;
        std::string module;
        int calls = 0;
    } listing;
    // Captures nothing, so that it converts to the plain function pointer the enumeration takes;
    // its state travels through `context`.
    auto collect = [](GUID* id, const char* description, const char* moduleName, void* context) {
        auto* l = static_cast<Listing*>(context);
        if (l->calls++ == 0) {
            l->firstIsDefault = id == nullptr;
            l->module = moduleName;
        } else if (id) {
            l->entries.push_back({*id, description});
        }
        // Asks for the next device; false would end the enumeration.
        return true;
    };
    EXPECT_EQ(DirectSoundCaptureEnumerateA(collect, &listing), S_OK);
    *firstIsDefault = listing.firstIsDefault;
    *module = listing.module;
    return listing.entries;
}

TEST_F(SharedServerTest, EnumerationListsEachMonitorUnderItsOwnStableIdentity) {
    SKIP_WITHOUT_SHARED_SERVER();
    ASSERT_TRUE(SetCaptureInput(Input(CaptureInputKind::Pulse)));
    bool firstIsDefault = false;
    std::string module;
    std::map<std::string, std::string> first, second;  // identity bytes -> description
    for (auto* listing : {&first, &second}) {
        for (auto& entry : Enumerate(&firstIsDefault, &module)) {
            EXPECT_FALSE(IsNullGuid(entry.id));
            // The identity's raw bytes serve as the map key, because GUID brings no ordering of
            // its own. The lookup below must build its key the same way.
            std::string key(reinterpret_cast<const char*>(&entry.id), sizeof(GUID));
            EXPECT_TRUE(listing->emplace(key, entry.description).second) << "two devices share an identity";
        }
        EXPECT_TRUE(firstIsDefault);
        EXPECT_EQ(module, "pulse");
    }
    // Tests running beside this one load sinks of their own: what both
    // listings must agree on are the devices of the shared server.
    auto shared = [](const std::map<std::string, std::string>& listing) {
        // Selects by description, where the shared sinks are spelled "SinkA" and "SinkB", unlike
        // their names. The descriptions TestSink makes contain neither.
        std::map<std::string, std::string> kept;
        for (const auto& [key, description] : listing)
            if (description.find("SinkA") != std::string::npos || description.find("SinkB") != std::string::npos)
                kept.emplace(key, description);
        return kept;
    };
    EXPECT_EQ(shared(first), shared(second));
    // Without this, two listings that both lacked the shared sinks would compare equal and pass.
    EXPECT_EQ(shared(first).size(), 2u);
    for (const char* sink : {"sinkA", "sinkB"}) {
        GUID id = Monitor(sink);
        auto found = first.find(std::string(reinterpret_cast<const char*>(&id), sizeof(GUID)));
        ASSERT_NE(found, first.end()) << sink << ".monitor is not listed under the identity of its name";
        EXPECT_NE(found->second.find(sink == std::string("sinkA") ? "SinkA" : "SinkB"), std::string::npos)
            << found->second;
    }

    IDirectSoundCapture* capture = nullptr;
    // A well-formed identity that belongs to no device must fail, not fall back to the default
    // device.
    GUID absent = Monitor("noSuchSink");
    EXPECT_EQ(DirectSoundCaptureCreate(&absent, &capture, nullptr), DSERR_NODRIVER);
}

struct RouteCase {
    const char* name;
    CaptureInputKind kind;
    bool byIdentity;  // open the sink's monitor by its identity, else the default device
};

// GoogleTest finds this overload by argument type and uses it in place of a dump of the struct's
// bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ToneCaptureTest : public SharedServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ToneCaptureTest, CapturesTheToneAtItsFrequencyAndLevelWithoutGaps) {
    SKIP_WITHOUT_SERVER();
    if (!HasProgram("paplay")) GTEST_SKIP() << "paplay is not installed";
    // Declared before the job and the player, so it is destroyed after them and the sink is
    // unloaded last.
    TestSink sink("tone");
    ASSERT_TRUE(sink.Loaded());
    // The default device, and ALSA's default through the plugin, record the
    // source libpulse is told to take by default.
    std::optional<ScopedEnvironment> defaultSource;
    // Must be set before the job opens its device. The optional lets the variable be set in some
    // cases only, yet stay set until the test ends.
    if (!GetParam().byIdentity) defaultSource.emplace("PULSE_SOURCE", sink.Monitor());
    std::string tone = Tone(1000);
    ASSERT_TRUE(SetCaptureInput(Input(GetParam().kind)));

    ProbeJob job;
    if (GetParam().byIdentity) job.SetDevice(DeviceIdentity("pulse:" + sink.Monitor()));
    ASSERT_TRUE(job.Start("tone"));
    ASSERT_TRUE(job.WaitForWriteCalls(1));  // capturing before the tone starts, to see its onset
    Player player(sink.Name(), tone);
    ASSERT_TRUE(player.Started());
    auto captured = ToneAfterOnset(job, 1.5);
    job.Stop();
    ASSERT_FALSE(captured.empty()) << "no 1.5 s of tone arrived";

    // Leaves out the first 441 samples (10 ms), where the tone sets in. At least 66150 samples
    // were captured, so the offset stays in range.
    std::span<const int16_t> steady(captured.begin() + kRate / 100, captured.end());
    EXPECT_NEAR(ZeroCrossingHz(steady, kRate), 1000, 2);
    // A sine's RMS is its peak divided by the square root of two: 16383.5 / 1.414 is about 11585.
    // The tolerance is 3% of that, about 348.
    EXPECT_NEAR(Rms(steady), 0.5 * 32767 / std::sqrt(2.0), 0.03 * 11585);
    // Measured from the onset itself. An unbroken 1000 Hz tone stays below 1000 for only a sample
    // or so at each zero crossing, far from the limit of 882 samples.
    EXPECT_LT(LongestQuiet(captured, 1000), static_cast<size_t>(kRate / 50)) << "a gap of 20 ms or more";
}

INSTANTIATE_TEST_SUITE_P(Routes, ToneCaptureTest,
                         ::testing::Values(RouteCase{"PulseByIdentity", CaptureInputKind::Pulse, true},
                                           RouteCase{"PulseDefaultSource", CaptureInputKind::Pulse, false},
                                           RouteCase{"AlsaDefaultThroughThePlugin", CaptureInputKind::Alsa, false}),
                         CaseName());

// Both captures run at once on different frequencies, so swapped or mixed streams would show up as
// the wrong pitch.
TEST_F(SharedServerTest, EachSinkMonitorHoldsItsOwnTone) {
    SKIP_WITHOUT_SERVER();
    if (!HasProgram("paplay")) GTEST_SKIP() << "paplay is not installed";
    TestSink sinkA("a"), sinkB("b");
    ASSERT_TRUE(sinkA.Loaded() && sinkB.Loaded());
    std::string toneA = Tone(1000), toneB = Tone(600);
    ASSERT_TRUE(SetCaptureInput(Input(CaptureInputKind::Pulse)));

    ProbeJob jobA, jobB;
    jobA.SetDevice(DeviceIdentity("pulse:" + sinkA.Monitor()));
    jobB.SetDevice(DeviceIdentity("pulse:" + sinkB.Monitor()));
    ASSERT_TRUE(jobA.Start("a"));
    ASSERT_TRUE(jobB.Start("b"));
    // Both jobs must be capturing before either player starts, or an onset could be missed.
    ASSERT_TRUE(jobA.WaitForWriteCalls(1));
    ASSERT_TRUE(jobB.WaitForWriteCalls(1));
    Player playerA(sinkA.Name(), toneA), playerB(sinkB.Name(), toneB);
    auto capturedA = ToneAfterOnset(jobA, 1.0);
    // The second job kept recording during the wait for the first, so its tone may already be
    // complete here.
    auto capturedB = ToneAfterOnset(jobB, 1.0);
    jobA.Stop();
    jobB.Stop();
    ASSERT_FALSE(capturedA.empty());
    ASSERT_FALSE(capturedB.empty());
    EXPECT_NEAR(ZeroCrossingHz(capturedA, kRate), 1000, 2);
    EXPECT_NEAR(ZeroCrossingHz(capturedB, kRate), 600, 2);
}

struct NoServerCase {
    const char* name;
    const char* server;
};

void PrintTo(const NoServerCase& c, std::ostream* os) { *os << c.name; }

// Stands apart from SharedServerTest because these cases need no running server.
class AutomaticChoiceTest : public ::testing::TestWithParam<NoServerCase> {};

// Neither a missing socket nor a host that never answers may hold the choice up.
TEST_P(AutomaticChoiceTest, FallsBackToAlsaWhenNoServerAnswers) {
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied, because the setenv below may invalidate the pointer getenv returned. `previous` is
    // afterwards only tested for null, which tells an unset variable from an empty one.
    std::string saved = previous ? previous : "";
    setenv("PULSE_SERVER", GetParam().server, 1);
    // Has to exist before the choice is made, to catch the line it traces.
    TraceLines traces;
    std::string chosen = ChooseCaptureBackend()->Name();
    if (previous)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    EXPECT_EQ(chosen, "alsa");
    EXPECT_EQ(traces.Matching("capture: no PulseAudio server").size(), 1u);
}

// The second address comes from a block reserved for documentation, where no server is to be
// expected.
INSTANTIATE_TEST_SUITE_P(Servers, AutomaticChoiceTest,
                         ::testing::Values(NoServerCase{"NoSocket", "unix:/nonexistent/velmora/native"},
                                           NoServerCase{"SilentHost", "tcp:192.0.2.1:4713"}),
                         CaseName());

TEST(AutomaticChoice, TakesTheServerWhenOneAnswers) {
    if (!ServerAnswers()) GTEST_SKIP() << "no sound server: run under scripts/with-sound-server.sh";
    EXPECT_EQ(ChooseCaptureBackend()->Name(), "pulse");
}

class PrivateServerTest : public ::testing::Test {
protected:
    // A skip or a fatal failure in here keeps the test body from running.
    void SetUp() override {
        if (!HasProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(server.Start()) << "the private server did not come up";
    }

    // Must stay above `server`, which is built from its path and, being destroyed first, ends its
    // process before the directory is removed.
    TemporaryDirectory directory;
    PrivateServer server{directory.Path()};
};

// One backend object lives through the whole outage: it must report nothing while the server is
// gone and find the devices again without being rebuilt.
TEST_F(PrivateServerTest, IdentitiesSurviveARestart) {
    PulseCaptureBackend backend(server.Address());
    auto before = backend.Devices();
    GUID monitor = DeviceIdentity("pulse:privateSink.monitor");
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [&](auto& d) { return d.id == monitor; }));

    server.Kill();
    EXPECT_TRUE(backend.Devices().empty());
    EXPECT_FALSE(backend.HasDevice(GUID_NULL)) << "a default device without a server";
    std::unique_ptr<CaptureStream> stream;
    EXPECT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, 4096, stream), DSERR_NODRIVER);

    ASSERT_TRUE(server.Start());
    auto after = backend.Devices();
    // Fatal, since the loop indexes `before` by the size of `after`. The loop also requires the
    // same order.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].description, before[i].description);
    }
}

TEST_F(PrivateServerTest, AServerThatDiesMidCaptureLosesTheDevice) {
    PulseCaptureBackend backend(server.Address());
    std::unique_ptr<CaptureStream> stream;
    // The null identity asks for the default device.
    ASSERT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, 4096, stream), S_OK);
    RecordingSink sink(4096);
    ASSERT_EQ(stream->Start(sink), S_OK);
    ASSERT_TRUE(sink.WaitForBytes(4 * 4096)) << "the monitor of an idle null sink gives silence, in time";
    // SIGKILL gives the server no chance to close its connections in an orderly way.
    server.Kill();
    ASSERT_TRUE(sink.WaitForDeviceLost());
    // Stopped before the reports are counted, so that a second report made up to then would fail
    // the test.
    stream->Stop();
    EXPECT_EQ(sink.DeviceLost().size(), 1u);
    EXPECT_NE(sink.DeviceLost()[0].find("pulse"), std::string::npos);
}

}  // namespace
}  // namespace VelmoraTest
