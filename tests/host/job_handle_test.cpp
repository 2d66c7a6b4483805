// The job handle's attributes: the values of a new handle, the day flags,
// the device reference, and the flag and settings written while idle or
// capturing.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "support/case_name.h"
#include "host_test_support.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

namespace VelmoraTest {
namespace {

using namespace std::chrono_literals;
using VelmoraNative::HostGuid;
using VelmoraNative::MP3RecordingThreadWrapper;
using VelmoraNative::RecordingDeviceInformationWrapper;

// Takes a job handle through its life as a host sees it: the values of a new one, attributes set
// one at a time, then captures from a scripted device into a scratch folder. The attribute tests
// need only a job, the device tests first publish a device list, and the capture tests need a
// folder and a name before Start. A capture runs from Start to Stop or to the release of the
// handle, and the capturing flag decides whether Start opens anything.
struct NewJobValue {
    const char* name;
    std::function<void(const MP3RecordingThreadWrapper&)> check;
};
// The checks receive a const job, so each getter used here must stay callable on a const handle.
// The two date-times have no default value and throw until they are set.
const NewJobValue kNewJobValues[] = {
    {"ReservationNameEmpty", [](const auto& job) { EXPECT_EQ(job.get_ReservationName(), u""); }},
    {"SaveLocationEmpty", [](const auto& job) { EXPECT_EQ(job.get_SaveLocation(), u""); }},
    {"CapturingFileNameEmpty", [](const auto& job) { EXPECT_EQ(job.get_CapturingFileName(), u""); }},
    {"ToStringEmpty", [](const auto& job) { EXPECT_EQ(job.ToString(), u""); }},
    {"BitRate128", [](const auto& job) { EXPECT_EQ(job.get_BitRate(), 128); }},
    {"Mode0", [](const auto& job) { EXPECT_EQ(job.get_Mode(), 0); }},
    {"RecordingCondition0", [](const auto& job) { EXPECT_EQ(job.get_RecordingCondition(), 0); }},
    {"NightProgram", [](const auto& job) { EXPECT_TRUE(job.get_isNightProgram()); }},
    {"NotCapturing", [](const auto& job) { EXPECT_FALSE(job.get_IsCapturing()); }},
    {"NotChecked", [](const auto& job) { EXPECT_FALSE(job.get_CheckState()); }},
    {"NoDayFlags",
     [](const auto& job) {
         for (int32_t day = 0; day < 7; ++day) EXPECT_FALSE(job.get_DayOfWeek(day)) << day;
     }},
    {"ZeroRecordingTime", [](const auto& job) { EXPECT_EQ(job.get_RecordingTime(), 0ns); }},
    {"NoDevice", [](const auto& job) { EXPECT_EQ(job.get_Device(), nullptr); }},
    {"StartTimeUnset", [](const auto& job) { EXPECT_THROW(job.get_StartTime(), std::out_of_range); }},
    {"StartedTimeUnset", [](const auto& job) { EXPECT_THROW(job.get_StartedTime(), std::out_of_range); }},
};

class NewJobHandle : public ::testing::TestWithParam<NewJobValue> {};

TEST_P(NewJobHandle, Reads) {
    MP3RecordingThreadWrapper job;
    GetParam().check(job);
}

INSTANTIATE_TEST_SUITE_P(Values, NewJobHandle, ::testing::ValuesIn(kNewJobValues),
                         CaseName());

class DayFlag : public ::testing::TestWithParam<int32_t> {};

TEST_P(DayFlag, SetsOnlyItsOwnDay) {
    MP3RecordingThreadWrapper job;
    job.set_DayOfWeek(GetParam(), true);
    // Reading all seven days shows a write that reached a neighbour's flag, which reading back the
    // one day would miss.
    for (int32_t day = 0; day < 7; ++day) EXPECT_EQ(job.get_DayOfWeek(day), day == GetParam()) << day;
    job.set_DayOfWeek(GetParam(), false);
    EXPECT_FALSE(job.get_DayOfWeek(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Days, DayFlag, ::testing::Range(0, 7));

class DayIndexOutOfRange : public ::testing::TestWithParam<int32_t> {};

TEST_P(DayIndexOutOfRange, ThrowsAndChangesNothing) {
    MP3RecordingThreadWrapper job;
    // Days 0 and 6 are the valid neighbours of -1 and 7. Their flags are set first and must be the
    // only ones set after the failed calls, whether those tried to clear or to set.
    job.set_DayOfWeek(0, true);
    job.set_DayOfWeek(6, true);
    EXPECT_THROW(job.get_DayOfWeek(GetParam()), std::out_of_range);
    EXPECT_THROW(job.set_DayOfWeek(GetParam(), false), std::out_of_range);
    EXPECT_THROW(job.set_DayOfWeek(GetParam(), true), std::out_of_range);
    for (int32_t day = 0; day < 7; ++day) EXPECT_EQ(job.get_DayOfWeek(day), day == 0 || day == 6) << day;
}

INSTANTIATE_TEST_SUITE_P(Indexes, DayIndexOutOfRange, ::testing::Values(-1, 7, INT32_MIN, INT32_MAX));

class JobDeviceReference : public ::testing::Test {
protected:
    void SetUp() override { device->SetDevices({{TestGuid(1), "Line In"}}); }
    ScriptedDevice device;
    MP3RecordingThreadWrapper job;
};

TEST_F(JobDeviceReference, HandleIsSharedNotCopied) {
    auto handle = std::make_shared<RecordingDeviceInformationWrapper>();
    job.set_Device(handle);
    // Comparing shared pointers compares addresses, so a copy with equal contents would fail here.
    EXPECT_EQ(job.get_Device(), handle);
    // An empty pointer of the handle type selects the overload that takes a handle, not the one
    // that takes an identity, and leaves the job without a device.
    job.set_Device(std::shared_ptr<RecordingDeviceInformationWrapper>());
    EXPECT_EQ(job.get_Device(), nullptr);
}

TEST_F(JobDeviceReference, ListedIdentityGivesANewHandleForThatDevice) {
    auto previous = std::make_shared<RecordingDeviceInformationWrapper>();
    job.set_Device(previous);
    // The identity is looked up among the devices published in SetUp, which is where the name Line
    // In comes from. The job gets a fresh handle; the one it held before is replaced, not updated.
    job.set_Device(ToHostGuid(TestGuid(1)));
    auto chosen = job.get_Device();
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, previous);
    EXPECT_EQ(chosen->get_GUID(), TestGuid(1));
    EXPECT_EQ(chosen->ToString(), u"Line In");
}

TEST_F(JobDeviceReference, UnknownIdentityGivesAnEmptyHandle) {
    auto previous = std::make_shared<RecordingDeviceInformationWrapper>();
    // The earlier handle carries a listed identity, so an empty result can only come from the
    // failed lookup. An unknown identity does not leave the old device in place, nor does it give
    // a null pointer.
    previous->set_GUID(TestGuid(1));
    job.set_Device(previous);
    job.set_Device(ToHostGuid(TestGuid(4)));
    auto chosen = job.get_Device();
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, previous);
    EXPECT_TRUE(chosen->get_Guid().IsEmpty());
    EXPECT_TRUE(chosen->ToString().empty());
}

// A handle whose release the test can run ahead of its destruction.
class ReleasableJob : public MP3RecordingThreadWrapper {
public:
    using MP3RecordingThreadWrapper::Finalize;
};

// A job that can capture from the scripted device into a scratch directory.
class CapturingJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        job = std::make_unique<ReleasableJob>();
        job->set_SaveLocation(HostPath(folder));
        job->set_ReservationName(u"show");
    }
    // Releasing the job here, while the device, the boxes and the folder still exist, lets a test
    // end with its capture running.
    void TearDown() override { job.reset(); }

    ScriptedDevice device;
    ErrorBoxes boxes;
    TemporaryDirectory folder;
    std::unique_ptr<ReleasableJob> job;
};

TEST_F(CapturingJob, FlagSetOnAnIdleJobMakesStartAndStopDoNothing) {
    job->set_IsCapturing(true);
    EXPECT_TRUE(job->get_IsCapturing());
    // Start goes by the flag alone: it answers true as if a recording were running, but starts no
    // device and names no file. Stop also answers true and clears the flag.
    EXPECT_TRUE(job->Start(u"%file%"));
    EXPECT_EQ(device->StartsSeen(), 0);
    EXPECT_EQ(job->get_CapturingFileName(), u"");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_TRUE(job->Stop());
    EXPECT_FALSE(job->get_IsCapturing());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(CapturingJob, StartOnACapturingJobChangesNothing) {
    ASSERT_TRUE(job->Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    auto fileName = job->get_CapturingFileName();
    // A listed device and another template are offered to the running job, so a restart would show
    // as a second start, a device that is not null or a changed file name. The null identity below
    // is that of the first start, made with no device chosen.
    device->SetDevices({{TestGuid(1), "Line In"}});
    job->set_Device(ToHostGuid(TestGuid(1)));
    EXPECT_TRUE(job->Start(u"other"));
    EXPECT_EQ(device->StartsSeen(), 1);
    EXPECT_TRUE(VelmoraNative::IsNullGuid(device->LastOpenedDevice()));
    EXPECT_EQ(job->get_CapturingFileName(), fileName);
    EXPECT_TRUE(job->Stop());
    EXPECT_FALSE(device->Streaming());
}

TEST_F(CapturingJob, TemplateEndsAtItsFirstNul) {
    // Length 15 is the six characters of the placeholder, the NUL and the eight after it. Without
    // the count the string would end at the NUL before it reached the job, and the cut would go
    // untested.
    ASSERT_TRUE(job->Start(std::u16string(u"%file%\0-ignored", 15))) << ::testing::PrintToString(boxes.Texts());
    job->Stop();
    // The placeholder gives way to the reservation name, show, and the extension is added to it,
    // with nothing from behind the NUL.
    auto file = folder.Path() / "show.mp3";
    EXPECT_EQ(VelmoraNative::Utf16ToAnsi(job->get_CapturingFileName()), file.string());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CapturingJob, SettingsWrittenWhileCapturingReadBackAtOnce) {
    ASSERT_TRUE(job->Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    job->set_BitRate(320);
    job->set_Mode(3);
    EXPECT_EQ(job->get_BitRate(), 320);
    EXPECT_EQ(job->get_Mode(), 3);
    // The new settings are visible at once and do not end the run. The job is left capturing on
    // purpose, for TearDown to release.
    EXPECT_TRUE(job->get_IsCapturing());
}

TEST_F(CapturingJob, ReleasingACapturingHandleStopsAndClosesTheFile) {
    ASSERT_TRUE(job->Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    // Audio has to arrive before the release, so that the size check below can tell a file with
    // content from one that was merely created.
    ASSERT_TRUE(device->AppendPattern(64 * 1024));
    auto file = folder.Path() / "show.mp3";
    EXPECT_EQ(VelmoraNative::Utf16ToAnsi(job->get_CapturingFileName()), file.string());
    // Calling the release directly keeps the object alive, so the stream and the file can be
    // checked before the destructor runs. No Stop comes first: the release has to end the capture
    // by itself.
    job->Finalize();
    EXPECT_FALSE(device->Streaming());
    EXPECT_EQ(device->StreamsOpen(), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    job.reset();  // releases nothing a second time
}

}  // namespace
}  // namespace VelmoraTest
