// The device a job records from is the one its handle names when Start runs;
// a device that is not present fails the start instead of being replaced.
#include <gtest/gtest.h>

#include <memory>

#include "support/case_name.h"
#include "host_test_support.h"
#include "velmora/engine/error_texts.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

namespace VelmoraTest {
namespace {

using VelmoraNative::GUID;
using VelmoraNative::MP3RecordingThreadWrapper;
using VelmoraNative::RecordingDeviceInformationWrapper;
using Handle = std::shared_ptr<RecordingDeviceInformationWrapper>;

class DeviceChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        device->SetDevices({{TestGuid(1), "Line In"}, {TestGuid(2), "USB Microphone"}});
        job.set_SaveLocation(HostPath(folder));
        job.set_ReservationName(u"show");
    }
    // The listed handle for this identity, as a host would pick it.
    static Handle Listed(const GUID& id) {
        // Sized by CountDevices, which counts the default entry too, so the listing fits whole. A
        // device that is not listed gives null, which callers must check.
        std::vector<Handle> devices(static_cast<size_t>(RecordingDeviceInformationWrapper::CountDevices()));
        RecordingDeviceInformationWrapper::EnumrateDevices(devices);
        for (auto& handle : devices)
            if (handle->get_GUID() == id) return handle;
        return nullptr;
    }

    // Declared before the job, so that the device, the boxes and the directory outlive it.
    ScriptedDevice device;
    ErrorBoxes boxes;
    TemporaryDirectory folder;
    MP3RecordingThreadWrapper job;
};

struct ChoiceCase {
    const char* name;
    bool hasHandle;
    GUID identity;
};

class DeviceChoiceOpens : public DeviceChoice, public ::testing::WithParamInterface<ChoiceCase> {};

// With no handle set the job is left as it was constructed, and the null identity is expected, the
// same as for the listed default entry.
TEST_P(DeviceChoiceOpens, TheHandlesDevice) {
    const auto& c = GetParam();
    if (c.hasHandle) {
        auto handle = Listed(c.identity);
        ASSERT_NE(handle, nullptr);
        job.set_Device(handle);
    }
    ASSERT_TRUE(job.Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(device->LastOpenedDevice(), c.identity);
    EXPECT_TRUE(job.Stop());
}

INSTANTIATE_TEST_SUITE_P(Choices, DeviceChoiceOpens,
                         ::testing::Values(ChoiceCase{"First", true, TestGuid(1)},
                                           ChoiceCase{"Second", true, TestGuid(2)},
                                           ChoiceCase{"DefaultEntry", true, VelmoraNative::GUID_NULL},
                                           ChoiceCase{"NoHandleIsTheDefault", false, VelmoraNative::GUID_NULL}),
                         CaseName());

// Three starts of one job, each after a different change: the identity inside the handle, the
// handle removed, and an identity given directly.
TEST_F(DeviceChoice, EachStartReadsTheHandleAnew) {
    auto handle = Listed(TestGuid(1));
    ASSERT_NE(handle, nullptr);
    job.set_Device(handle);
    // Changed after the handle was given to the job, so a job that had noted the identity in
    // set_Device would open device 1 and fail here.
    handle->set_GUID(TestGuid(2));
    ASSERT_TRUE(job.Start(u"run1"));
    EXPECT_EQ(device->LastOpenedDevice(), TestGuid(2));
    job.Stop();

    // An empty handle takes the job back to the default device, not to the one used in the run
    // before.
    job.set_Device(Handle());
    ASSERT_TRUE(job.Start(u"run2"));
    EXPECT_TRUE(VelmoraNative::IsNullGuid(device->LastOpenedDevice()));
    job.Stop();

    job.set_Device(ToHostGuid(TestGuid(1)));
    ASSERT_TRUE(job.Start(u"run3"));
    EXPECT_EQ(device->LastOpenedDevice(), TestGuid(1));
    job.Stop();
    // One device start for each run: none was skipped and none needed a second try.
    EXPECT_EQ(device->StartsSeen(), 3);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The handle still names device 2 after it has left the list. Start has to fail without opening
// device 1, which is present, and without leaving a stream open or the job marked as capturing.
TEST_F(DeviceChoice, DeviceGoneSinceListingFailsWithTheCaptureObjectBox) {
    auto handle = Listed(TestGuid(2));
    ASSERT_NE(handle, nullptr);
    job.set_Device(handle);
    device->SetDevices({{TestGuid(1), "Line In"}});
    EXPECT_FALSE(job.Start(u"%file%"));
    EXPECT_FALSE(job.get_IsCapturing());
    EXPECT_EQ(device->StartsSeen(), 0);
    EXPECT_EQ(device->StreamsOpen(), 0);
    // Exactly one box: the failure is reported once, with no second message from a later step.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{VelmoraNative::kCaptureObjectFailed});

    // Back again: the same handle records from it.
    device->SetDevices({{TestGuid(1), "Line In"}, {TestGuid(2), "USB Microphone"}});
    // A failed start must leave the job usable: nothing is set again on it between the two
    // attempts.
    ASSERT_TRUE(job.Start(u"%file%"));
    EXPECT_EQ(device->LastOpenedDevice(), TestGuid(2));
    job.Stop();
}

// Unlike the device that went away, this identity was in no list at any time; the handle is made
// by hand. The outcome has to be the same.
TEST_F(DeviceChoice, IdentityNeverListedFailsWithTheCaptureObjectBox) {
    auto handle = std::make_shared<RecordingDeviceInformationWrapper>();
    handle->set_GUID(TestGuid(5));
    job.set_Device(handle);
    EXPECT_FALSE(job.Start(u"%file%"));
    EXPECT_EQ(device->StartsSeen(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{VelmoraNative::kCaptureObjectFailed});
}

}  // namespace
}  // namespace VelmoraTest
