// The ALSA back-end over a scripted alsa-lib: what opening reports through
// the capture interface, and how a running capture lives through overruns,
// suspends, short reads and a device that goes away.
#include <gtest/gtest.h>

#include <memory>

#include "support/case_name.h"
#include "fake_alsa.h"
#include "recording_sink.h"
#include "support/wait_until.h"
#include "velmora/platform/alsa/alsa_backend.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/dsound.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

constexpr uint32_t kPeriodFrames = 256;
constexpr uint32_t kPeriodBytes = kPeriodFrames * 4;
constexpr snd_pcm_sframes_t P = kPeriodFrames;

struct OpenCase {
    const char* name;
    int openResult;
    int channelsResult;
    int rateResult;
    HRESULT expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class AlsaOpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
    AlsaOpenTest() : alsa(std::make_shared<FakeAlsa>()) {
        SetCaptureBackend(std::make_shared<AlsaCaptureBackend>(alsa));
    }
    ~AlsaOpenTest() override { SetCaptureBackend(nullptr); }

    std::shared_ptr<FakeAlsa> alsa;
};

TEST_P(AlsaOpenTest, ReportsWhyTheDeviceCannotCapture) {
    alsa->openResult = GetParam().openResult;
    alsa->channelsResult = GetParam().channelsResult;
    alsa->rateResult = GetParam().rateResult;

    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), S_OK);
    tWAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSCBUFFERDESC description{sizeof(DSCBUFFERDESC), 0, 16 * kPeriodBytes, 0, &format, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    EXPECT_EQ(capture->CreateCaptureBuffer(&description, &buffer, nullptr), GetParam().expected);
    EXPECT_EQ(buffer != nullptr, SUCCEEDED(GetParam().expected));
    EXPECT_EQ(alsa->OpenedName(), "default");
    if (buffer) buffer->Release();
    capture->Release();
    EXPECT_EQ(alsa->Closes(), alsa->Opens()) << "every PCM opened is closed";
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, AlsaOpenTest,
    ::testing::Values(OpenCase{"Opens", 0, 0, 0, S_OK}, OpenCase{"Busy", -EBUSY, 0, 0, DSERR_ALLOCATED},
                      OpenCase{"NoSuchPcm", -ENOENT, 0, 0, DSERR_NODRIVER},
                      OpenCase{"RateRefused", 0, 0, -EINVAL, DSERR_BADFORMAT},
                      OpenCase{"ChannelsRefused", 0, -EINVAL, 0, DSERR_BADFORMAT}),
    CaseName());

TEST(AlsaBackend, OpensListedDevicesByIdentityAndRefusesAbsentOnes) {
    auto alsa = std::make_shared<FakeAlsa>();
    alsa->hints = {{"plughw:CARD=USB,DEV=0", "USB Audio\nHardware device with all software conversions", "Input"}};
    AlsaCaptureBackend backend(alsa);
    CaptureFormat format;
    std::unique_ptr<CaptureStream> stream;
    EXPECT_EQ(backend.Open(DeviceIdentity("alsa:plughw:CARD=USB,DEV=0"), format, kPeriodBytes, stream), S_OK);
    EXPECT_EQ(alsa->OpenedName(), "plughw:CARD=USB,DEV=0");
    stream.reset();
    GUID absent = DeviceIdentity("alsa:plughw:CARD=Gone,DEV=0");
    EXPECT_FALSE(backend.HasDevice(absent));
    EXPECT_EQ(backend.Open(absent, format, kPeriodBytes, stream), DSERR_NODRIVER);
    EXPECT_EQ(stream, nullptr);
}

struct RunCase {
    const char* name;
    std::deque<snd_pcm_sframes_t> reads;
    snd_pcm_state_t stateAfterRecover;
    int recoverResult;
    std::vector<int> recovered;  // the errors handed to snd_pcm_recover
    size_t framesDelivered;
    bool lossReported;
    bool deviceLost;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class AlsaRunTest : public ::testing::TestWithParam<RunCase> {};

// Every case ends with the script used up (or the device gone), then Stop
// must return even though the thread may be blocked in poll.
TEST_P(AlsaRunTest, CaptureLivesThroughDeviceTrouble) {
    const RunCase& c = GetParam();
    auto alsa = std::make_shared<FakeAlsa>();
    alsa->stateAfterRecover = c.stateAfterRecover;
    alsa->recoverResult = c.recoverResult;
    // Overruns report 1000 frames waiting, half a second after the xrun.
    alsa->xrunStatus.avail = 1000;
    alsa->xrunStatus.trigger = {100, 800'000'000};
    alsa->xrunStatus.now = {101, 300'000'000};
    alsa->Script(c.reads);

    AlsaCaptureBackend backend(alsa);
    std::unique_ptr<CaptureStream> stream;
    ASSERT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, kPeriodBytes, stream), S_OK);
    RecordingSink sink(kPeriodBytes);
    ASSERT_EQ(stream->Start(sink), S_OK);

    if (c.deviceLost)
        ASSERT_TRUE(sink.WaitForDeviceLost());
    else
        ASSERT_TRUE(WaitUntil([&] { return alsa->ScriptDone(); }));
    ASSERT_TRUE(sink.WaitForBytes(c.framesDelivered * 4));
    stream->Stop();

    auto bytes = sink.Bytes();
    ASSERT_EQ(bytes.size(), c.framesDelivered * 4);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], FakeAlsa::PatternByte(i)) << "byte " << i;
    for (auto piece : sink.Pieces()) EXPECT_LE(piece.bytes, kPeriodBytes);
    EXPECT_LE(alsa->LargestReadAsked(), kPeriodFrames);
    EXPECT_EQ(alsa->Recovered(), c.recovered);
    EXPECT_EQ(sink.DeviceLost().size(), c.deviceLost ? 1u : 0u);

    auto losses = sink.Losses();
    ASSERT_EQ(losses.size(), c.lossReported ? 1u : 0u);
    if (c.lossReported) {
        // The 1000 frames recovery discards, and 0.5 s of frames the device had no room for.
        EXPECT_EQ(losses[0].bytes, (1000u + 44100u / 2) * 4);
        EXPECT_NE(losses[0].cause.find(c.recovered[0] == -EPIPE ? "overrun" : "suspend"), std::string::npos);
    }
    if (c.deviceLost) {
        EXPECT_FALSE(alsa->ScriptDone()) << "the thread read on after the device was gone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, AlsaRunTest,
    ::testing::Values(
        RunCase{"Overrun", {P, -EPIPE, P, P}, SND_PCM_STATE_PREPARED, 0, {-EPIPE}, 3 * kPeriodFrames, true, false},
        RunCase{"SuspendResumed", {P, -ESTRPIPE, P}, SND_PCM_STATE_RUNNING, 0, {-ESTRPIPE}, 2 * kPeriodFrames, true,
                false},
        RunCase{"SuspendPrepared", {-ESTRPIPE, P}, SND_PCM_STATE_PREPARED, 0, {-ESTRPIPE}, kPeriodFrames, true, false},
        RunCase{"Interrupted", {-EINTR, P}, SND_PCM_STATE_RUNNING, 0, {-EINTR}, kPeriodFrames, false, false},
        RunCase{"ShortReads", {P / 2, P / 4, 1, P}, SND_PCM_STATE_RUNNING, 0, {}, P / 2 + P / 4 + 1 + P, false, false},
        RunCase{"DeviceRemoved", {P, -ENODEV, P}, SND_PCM_STATE_RUNNING, 0, {}, kPeriodFrames, false, true},
        RunCase{"Disconnected", {P, -EBADFD, P}, SND_PCM_STATE_RUNNING, 0, {}, kPeriodFrames, false, true},
        RunCase{"NotADeviceAnyMore", {-ENOTTY, P}, SND_PCM_STATE_RUNNING, 0, {}, 0, false, true},
        RunCase{"RecoveryFails", {P, -EPIPE, P}, SND_PCM_STATE_PREPARED, -EIO, {-EPIPE}, kPeriodFrames, true, true}),
    CaseName());

TEST(AlsaStream, StopInterruptsAWaitAndCaptureStartsAgain) {
    auto alsa = std::make_shared<FakeAlsa>();
    AlsaCaptureBackend backend(alsa);
    std::unique_ptr<CaptureStream> stream;
    ASSERT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, kPeriodBytes, stream), S_OK);
    RecordingSink sink(kPeriodBytes);
    ASSERT_EQ(stream->Start(sink), S_OK);  // nothing to read: the thread waits in poll
    stream->Stop();
    alsa->Script({P});
    ASSERT_EQ(stream->Start(sink), S_OK);
    ASSERT_TRUE(sink.WaitForBytes(kPeriodBytes));
    stream->Stop();
    EXPECT_EQ(alsa->Starts(), 2);
    EXPECT_TRUE(sink.DeviceLost().empty());
}

// A PCM in user space (an alsa-lib I/O plugin) keeps the time stamp of its
// start through an xrun: the loss is what came since the last read, not the
// whole time since the start (a minute here, against a read just before).
TEST(AlsaStream, AnOverrunOfAPcmThatStampsOnlyItsStartCountsFromTheLastRead) {
    auto alsa = std::make_shared<FakeAlsa>();
    alsa->startStatus.trigger = {100, 0};
    alsa->xrunStatus.trigger = {100, 0};
    alsa->xrunStatus.now = {160, 0};
    alsa->xrunStatus.avail = 1000;
    alsa->stateAfterRecover = SND_PCM_STATE_PREPARED;
    alsa->Script({P, -EPIPE, P});
    AlsaCaptureBackend backend(alsa);
    std::unique_ptr<CaptureStream> stream;
    ASSERT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, kPeriodBytes, stream), S_OK);
    RecordingSink sink(kPeriodBytes);
    ASSERT_EQ(stream->Start(sink), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return alsa->ScriptDone(); }));
    ASSERT_TRUE(sink.WaitForBytes(2 * kPeriodBytes));
    stream->Stop();

    const auto losses = sink.Losses();
    ASSERT_EQ(losses.size(), 1u);
    // At least the frames recovery discarded; far less than the minute since
    // the start (the reads came one right after the other).
    EXPECT_GE(losses[0].bytes, 1000u * 4);
    EXPECT_LT(losses[0].bytes, 30u * 44100 * 4);
    EXPECT_NE(losses[0].cause.find("since the last read"), std::string::npos) << losses[0].cause;
}

// What the device captured before the stop is part of the programme: Stop
// reads it out before dropping the PCM.
TEST(AlsaStream, StopDeliversTheFramesTheDeviceAlreadyHolds) {
    auto alsa = std::make_shared<FakeAlsa>();
    AlsaCaptureBackend backend(alsa);
    std::unique_ptr<CaptureStream> stream;
    ASSERT_EQ(backend.Open(GUID_NULL, CaptureFormat{}, kPeriodBytes, stream), S_OK);
    RecordingSink sink(kPeriodBytes);
    alsa->Hold({P, P / 2});
    ASSERT_EQ(stream->Start(sink), S_OK);
    stream->Stop();
    EXPECT_TRUE(alsa->ScriptDone());
    EXPECT_EQ(sink.Bytes().size(), (kPeriodFrames + kPeriodFrames / 2) * 4);
}

}  // namespace
}  // namespace VelmoraTest
