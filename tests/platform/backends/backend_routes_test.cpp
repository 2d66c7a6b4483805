// Identities route themselves to the back-end that made them, whatever the
// automatic choice or the host's input choice would be, even while the
// sound server is slow to answer; and many captures starting at once
// against a server that refuses for a moment all get it, over one
// connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "sound_server.h"
#include "support/temporary_directory.h"
#include "support/trace_lines.h"
#include "velmora/platform/alsa/alsa_api.h"
#include "velmora/platform/alsa/alsa_devices.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/dsound.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// A capture device, its buffer and a running capture, released in order.
class RunningCapture {
public:
    // Runs the whole opening sequence and stops at the first failure, whose code stays in status_.
    // Tests read Status() instead of the constructor asserting, so it can also run on other
    // threads.
    explicit RunningCapture(const GUID& id) {
        status_ = DirectSoundCaptureCreate(&id, &capture_, nullptr);
        if (FAILED(status_)) return;
        // Two channels of 16 bits make 4 bytes a frame, and 44100 frames a second make 176400
        // bytes a second.
        tWAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        DSCBUFFERDESC description{};
        description.dwSize = sizeof(description);
        // 352768 bytes, about two seconds of sound at this format.
        description.dwBufferBytes = 16 * 22048;
        description.lpwfxFormat = &format;
        status_ = capture_->CreateCaptureBuffer(&description, &buffer_, nullptr);
        // status_ reports success only if the capture was started too, not merely created.
        if (SUCCEEDED(status_)) status_ = buffer_->Start(DSCBSTART_LOOPING);
    }
    ~RunningCapture() {
        // Either pointer is still null if opening failed early, hence the checks. The buffer is
        // stopped and released before the device that created it.
        if (buffer_) {
            buffer_->Stop();
            buffer_->Release();
        }
        if (capture_) capture_->Release();
    }
    // A copy would release the same two interfaces a second time.
    RunningCapture(const RunningCapture&) = delete;
    RunningCapture& operator=(const RunningCapture&) = delete;

    HRESULT Status() const { return status_; }

private:
    HRESULT status_ = E_FAIL;
    IDirectSoundCapture* capture_ = nullptr;
    IDirectSoundCaptureBuffer* buffer_ = nullptr;
};

// Sets the input choice for the length of a scope. The end restores the default, not the choice
// before it, so nesting two of these would lose the outer one.
class InputScope {
public:
    explicit InputScope(CaptureInputKind kind) {
        CaptureInput input;
        input.kind = kind;
        SetCaptureInput(input);
    }
    ~InputScope() { SetCaptureInput({}); }
};

class PrivateRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running. The server object exists by then,
        // but each test starts it itself, at the moment its scenario needs.
        if (!HasProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    }
    // Declared before the server, which takes its path, so it is also destroyed after it.
    TemporaryDirectory directory;
    // A sink name no other test uses, so that no earlier listing in this
    // process has seen its identity.
    PrivateServer server{directory.Path(), "routes_" + std::to_string(getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// The input choice points to ALSA and the server is silent at first, so only the identity itself
// can lead the capture to PulseAudio. The traces prove the route, as a good status alone could
// come from either back-end.
TEST_F(PrivateRoutes, APulseIdentityReachesPulseAudioThoughTheServerAnswersLateAndTheInputIsAlsa) {
    ASSERT_TRUE(server.Start());
    ScopedEnvironment environment("PULSE_SERVER", server.Address());
    InputScope alsa(CaptureInputKind::Alsa);
    const std::string source = server.Sink() + ".monitor";
    const GUID id = DeviceIdentity("pulse:" + source);
    TraceLines traces;

    // Paused after the environment is set and before the capture opens, so the opening meets a
    // silent server. The opening occupies this thread, which is why another one resumes the server
    // 1.5 seconds later.
    server.Pause();
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.Resume();
    });
    RunningCapture capture(id);
    resume.join();

    EXPECT_EQ(capture.Status(), S_OK);
    EXPECT_EQ(traces.Matching("pulse: recording " + source).size(), 1u) << ::testing::PrintToString(traces.Lines());
    EXPECT_TRUE(traces.Matching("alsa:").empty()) << ::testing::PrintToString(traces.Lines());
    EXPECT_EQ(CaptureDeviceSystemName(id), source);
}

TEST(IdentityRoutes, AnAlsaIdentityReachesAlsaThoughTheInputIsPulseAudio) {
    // Takes the identity from the machine's real ALSA listing, so the test skips where no
    // "default" PCM is offered.
    auto devices = CaptureDevices(RealAlsaApi()->PcmHints());
    auto usable = std::find_if(devices.begin(), devices.end(), [](const AlsaDevice& d) { return d.name == "default"; });
    if (usable == devices.end()) GTEST_SKIP() << "ALSA lists no `default` PCM here";
    InputScope pulse(CaptureInputKind::Pulse);
    TraceLines traces;
    RunningCapture capture(usable->id);
    EXPECT_EQ(capture.Status(), S_OK);
    EXPECT_EQ(traces.Matching("alsa: capturing from default").size(), 1u) << ::testing::PrintToString(traces.Lines());
    EXPECT_TRUE(traces.Matching("pulse: recording").empty()) << ::testing::PrintToString(traces.Lines());
    EXPECT_EQ(CaptureDeviceSystemName(usable->id), "default");
}

TEST(IdentityRoutes, AnIdentityNoBackEndKnowsIsNotPresent) {
    // The name is well formed and has the PulseAudio prefix, but no source bears it. Creation
    // itself must fail and leave the pointer null, without waiting for a buffer to be asked for.
    const GUID nobody = DeviceIdentity("pulse:velmora-no-such-source-anywhere");
    IDirectSoundCapture* capture = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(&nobody, &capture, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(CaptureDeviceSystemName(nobody), "");
}

// A socket file nobody listens on: connecting is refused, as from a server
// whose listen queue is full, until the server takes the path over.
void LeaveRefusingSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte of the cleared address remains after the path.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing does not remove the file that bind made. The path remains, and with no listener
    // behind it connecting fails with a refusal rather than a missing file.
    close(fd);
}

// Counts the server's clients named Velmora, leaving out the connection used to ask. Returns -1 if
// the server can't be reached, which no expected count equals.
int VelmoraClients(const std::string& server) {
    PulseConnection connection;
    std::string error;
    if (!connection.Connect(server, std::chrono::seconds(5), error)) return -1;
    int count = 0;
    auto onClient = [](pa_context*, const pa_client_info* info, int eol, void* counted) {
        // PulseAudio calls this once per client and a last time with eol set and no info, so eol
        // is tested before info is read.
        if (!eol && info && info->name && std::string(info->name) == "Velmora") ++*static_cast<int*>(counted);
    };
    connection.Complete(pa_context_get_client_info_list(connection.Context(), onClient, &count),
                        PulseConnection::Clock::now() + std::chrono::seconds(5));
    return count - 1;  // this connection is named Velmora too
}

TEST_F(PrivateRoutes, SixteenCapturesStartingAtOnceWhileTheServerRefusesAllGetItOverOneConnection) {
    constexpr int kCaptures = 16;
    // A fatal assertion inside the helper only leaves the helper; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(LeaveRefusingSocket(server.SocketPath()));
    ScopedEnvironment environment("PULSE_SERVER", server.Address());
    TraceLines traces;

    // Sized in advance so that each thread fills its own slot; the vector never grows while they
    // run and needs no lock.
    std::vector<std::unique_ptr<RunningCapture>> captures(kCaptures);
    std::atomic<int> begun{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < kCaptures; ++i)
        starters.emplace_back([&, i] {
            // Counted before opening, so reaching 16 shows that the threads are running, not that
            // each has been refused. The trace check further down shows that a refusal did happen.
            ++begun;
            captures[i] = std::make_unique<RunningCapture>(GUID_NULL);
        });
    ASSERT_TRUE(WaitUntil([&] { return begun == kCaptures; }, std::chrono::seconds(10)));
    ASSERT_TRUE(server.Launch());
    // The slots are read only after the joins, when no thread writes to them any more.
    for (auto& starter : starters) starter.join();

    for (int i = 0; i < kCaptures; ++i) EXPECT_EQ(captures[i]->Status(), S_OK) << "capture " << i;
    EXPECT_FALSE(traces.Matching("pulse: the server refused, asking again").empty())
        << "the server never refused: the test proves nothing";
    // GUID_NULL names no back-end, so a capture could have gone to ALSA during the refusals; none
    // may.
    EXPECT_TRUE(traces.Matching("alsa:").empty()) << ::testing::PrintToString(traces.Matching("alsa:"));
    // Asked while all 16 captures are still held, so a connection per capture would show up here
    // as 16.
    EXPECT_EQ(VelmoraClients(server.Address()), 1);
    captures.clear();
}

}  // namespace
}  // namespace VelmoraTest
