// The capture objects over a back-end: opening, buffer descriptions,
// notification set-up, enumeration and reference counting.
#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/scripted_device.h"
#include "velmora/platform/dsound.h"
#include "velmora/platform/events.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Exercises the DirectSound capture objects over a ScriptedDevice, which stands in for sound
// hardware and records how it was opened. Tests get a capture object from
// DirectSoundCaptureCreate, make buffers from it, and compare the returned statuses with what the
// device saw. Sound data arrives only when a test appends it, so notifications can be checked
// without waiting. Each test must release every reference it takes, because the fixture's
// destructor expects no live capture objects.
const GUID kDeviceA{0xA, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kDeviceA in the first field only, so a comparison that missed that field would
// confuse the two.
const GUID kDeviceB{0xB, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Two channels of 16 bits make a frame of 4 bytes, and 44100 * 4 = 176400 bytes per second. The
// buffer checks depend on these fields agreeing.
tWAVEFORMATEX Stereo() { return {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}; }

class CaptureObjectsTest : public ::testing::Test {
protected:
    CaptureObjectsTest() { device->SetDevices({{kDeviceA, "Device A"}, {kDeviceB, "Device B"}}); }
    // Runs while `device` still exists, as members are destroyed after this body. An interface
    // left unreleased fails the test here.
    ~CaptureObjectsTest() override { EXPECT_EQ(LiveCaptureObjectCount(), 0); }

    // Returns the new buffer, which the caller must release, or null if creation failed; `status`
    // is set either way. `format` is not const because the description holds a plain pointer to
    // it.
    IDirectSoundCaptureBuffer* CreateBuffer(IDirectSoundCapture* capture, tWAVEFORMATEX& format, uint32_t bytes,
                                            HRESULT* status) {
        DSCBUFFERDESC description{sizeof(DSCBUFFERDESC), 0, bytes, 0, &format, 0, nullptr};
        IDirectSoundCaptureBuffer* buffer = nullptr;
        *status = capture->CreateCaptureBuffer(&description, &buffer, nullptr);
        return buffer;
    }

    ScriptedDevice device;
};

struct OpenCase {
    const char* name;
    const GUID* id;
    bool hasDefault;
    HRESULT expected;
};

// Short names in test listings.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenDeviceTest : public CaptureObjectsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenDeviceTest, OpensOnlyPresentDevices) {
    device->SetHasDefaultDevice(GetParam().hasDefault);
    IDirectSoundCapture* capture = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(GetParam().id, &capture, nullptr), GetParam().expected);
    // The pointer must be set exactly when the call succeeds, so a failure that still handed out
    // an object would be caught.
    EXPECT_EQ(capture != nullptr, SUCCEEDED(GetParam().expected));
    if (capture) capture->Release();
}

// Not all zero, since that would ask for the default device.
const GUID kAbsent{0xDEAD, 0, 0, {}};
// A null pointer and an all-zero identity both mean the default device. In the last case Device A
// and Device B are still listed, yet the open must fail, not pick one of them.
INSTANTIATE_TEST_SUITE_P(Identities, OpenDeviceTest,
                         ::testing::Values(OpenCase{"NullPointer", nullptr, true, S_OK},
                                           OpenCase{"AllZero", &GUID_NULL, true, S_OK},
                                           OpenCase{"Listed", &kDeviceB, true, S_OK},
                                           OpenCase{"Absent", &kAbsent, true, DSERR_NODRIVER},
                                           OpenCase{"NoDefaultDevice", &GUID_NULL, false, DSERR_NODRIVER}),
                         CaseName());

TEST_F(CaptureObjectsTest, BufferDescriptionsAreChecked) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(&kDeviceA, &capture, nullptr), S_OK);
    HRESULT status;
    tWAVEFORMATEX format = Stereo();
    EXPECT_EQ(CreateBuffer(capture, format, 0, &status), nullptr);
    EXPECT_EQ(status, DSERR_INVALIDPARAM);
    // Frames are 4 bytes: 1023 = 255 * 4 + 3.
    EXPECT_EQ(CreateBuffer(capture, format, 1023, &status), nullptr);  // not whole frames
    EXPECT_EQ(status, DSERR_INVALIDPARAM);
    tWAVEFORMATEX inconsistent = Stereo();
    // Two 16-bit channels need a block of 4 bytes, so 2 contradicts the other fields. That counts
    // as a bad format, not a bad parameter.
    inconsistent.nBlockAlign = 2;
    EXPECT_EQ(CreateBuffer(capture, inconsistent, 4096, &status), nullptr);
    EXPECT_EQ(status, DSERR_BADFORMAT);
    // Built by hand because CreateBuffer fills in the correct size. The assertion below keeps 28 a
    // wrong size should the struct ever change.
    DSCBUFFERDESC wrongSize{28, 0, 4096, 0, &format, 0, nullptr};
    IDirectSoundCaptureBuffer* buffer = nullptr;
    static_assert(sizeof(DSCBUFFERDESC) != 28);
    EXPECT_EQ(capture->CreateCaptureBuffer(&wrongSize, &buffer, nullptr), DSERR_INVALIDPARAM);
    capture->Release();
}

TEST_F(CaptureObjectsTest, ABufferOpensTheDeviceInItsFormatAndPeriod) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(&kDeviceB, &capture, nullptr), S_OK);
    tWAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    HRESULT status;
    // 16 * 11024 = 176384 bytes. The device is expected to be opened with a period of a sixteenth
    // of that, 11024 bytes or 5512 mono frames.
    auto* buffer = CreateBuffer(capture, format, 16 * 11024, &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(device->LastOpenedDevice(), kDeviceB);
    EXPECT_EQ(device->LastFormat().channels, 1);
    EXPECT_EQ(device->LastPeriodBytes(), 11024u);
    EXPECT_EQ(device->StreamsOpen(), 1);
    buffer->Release();
    capture->Release();
    // Checked after both releases, so it does not say which of them closes the stream.
    EXPECT_EQ(device->StreamsOpen(), 0);
}

TEST_F(CaptureObjectsTest, NotificationPositionsAreSetOnlyWhileStopped) {
    IDirectSoundCapture* capture = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), S_OK);
    tWAVEFORMATEX format = Stereo();
    HRESULT status;
    auto* buffer = CreateBuffer(capture, format, 4096, &status);
    ASSERT_NE(buffer, nullptr);
    IDirectSoundNotify* notify = nullptr;
    // QueryInterface adds a reference of its own, which is why `notify` needs a separate Release.
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    // Auto-reset and not signalled at first, so the wait below can succeed only if the position
    // was reached.
    HANDLE event = CreateEventA(nullptr, false, false, nullptr);
    // Offset 1023 is the last byte of the first 1024, so appending 1024 bytes from the start of
    // the buffer just reaches it.
    DSBPOSITIONNOTIFY position{1023, event};
    EXPECT_EQ(notify->SetNotificationPositions(1, &position), S_OK);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    uint32_t state = 0;
    buffer->GetStatus(&state);
    EXPECT_EQ(state, DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    // The refused call must leave the earlier position in force: the event still has to fire
    // below.
    EXPECT_EQ(notify->SetNotificationPositions(1, &position), DSERR_INVALIDCALL);
    device->AppendPattern(1024);
    // A timeout of zero only looks at the event, so it must already be set when AppendPattern
    // returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    buffer->Stop();
    EXPECT_FALSE(device->Streaming());
    // The notification interface keeps the buffer alive until released.
    buffer->Release();
    notify->Release();
    capture->Release();
    CloseHandle(event);
}

TEST_F(CaptureObjectsTest, InjectedFaultsComeBackFromTheirOperation) {
    // The last argument limits the fault to one call. The CreateBuffer fault below leaves it out
    // and so keeps failing.
    device->Fail(CaptureOperation::CreateCapture, DSERR_ALLOCATED, 1);
    IDirectSoundCapture* capture = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &capture, nullptr), S_OK);  // only once
    device->Fail(CaptureOperation::CreateBuffer, DSERR_BADFORMAT);
    tWAVEFORMATEX format = Stereo();
    HRESULT status;
    EXPECT_EQ(CreateBuffer(capture, format, 4096, &status), nullptr);
    EXPECT_EQ(status, DSERR_BADFORMAT);
    EXPECT_EQ(CreateBuffer(capture, format, 4096, &status), nullptr);  // every call
    capture->Release();
}

// `hasId` keeps a null pointer apart from an all-zero identity, which would look the same in `id`.
struct Listed {
    bool hasId;
    GUID id;
    std::string description, module;
};

// Copies everything it is given, so the entries do not depend on the callback's pointers staying
// valid.
bool Collect(GUID* guid, const char* description, const char* module, void* context) {
    static_cast<std::vector<Listed>*>(context)->push_back({guid != nullptr, guid ? *guid : GUID{}, description, module});
    return true;
}

TEST_F(CaptureObjectsTest, EnumerationListsTheDefaultFirstWithoutIdentity) {
    device->SetDefaultDescription("Primary capture");
    std::vector<Listed> listed;
    DirectSoundCaptureEnumerateA(&Collect, &listed);
    // The default device plus the two the fixture lists.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].hasId);
    EXPECT_EQ(listed[0].description, "Primary capture");
    EXPECT_EQ(listed[1].id, kDeviceA);
    EXPECT_EQ(listed[2].description, "Device B");
    for (auto& entry : listed) EXPECT_EQ(entry.module, "scripted");
}

TEST_F(CaptureObjectsTest, EnumerationStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    // Returning false ends the enumeration, so the count stays at 1 although there are two devices
    // and a default.
    DirectSoundCaptureEnumerateA(
        [](GUID*, const char*, const char*, void* context) {
            ++*static_cast<int*>(context);
            return false;
        },
        &calls);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace VelmoraTest
