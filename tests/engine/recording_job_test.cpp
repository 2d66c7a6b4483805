// The recording job's start and stop sequences, its failures and the state
// it keeps between runs.
#include <gtest/gtest.h>

#include "support/case_name.h"
#include "probe_job.h"
#include "support/error_boxes.h"
#include "support/scripted_device.h"
#include "velmora/engine/error_texts.h"
#include "velmora/platform/com.h"
#include "velmora/platform/dsound.h"
#include "velmora/platform/events.h"
#include "velmora/platform/platform_faults.h"
#include "velmora/platform/threads.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Turns every test into a leak check as well. Jobs live inside the test bodies, so they are
// destroyed before TearDown counts what remains.
class RecordingJobTest : public ::testing::Test {
protected:
    // Kernel objects and threads are compared with these counts rather than with zero, because the
    // process may hold some of its own.
    void SetUp() override {
        objectsBefore_ = OpenKernelObjectCount();
        threadsBefore_ = RunningThreadCount();
    }
    // Injected faults are cleared first so that none carries over to the next test. Capture
    // objects and open streams must be down to zero, whatever the test did.
    void TearDown() override {
        PlatformFaults::ClearAll();
        EXPECT_EQ(LiveCaptureObjectCount(), 0);
        EXPECT_EQ(device->StreamsOpen(), 0);
        EXPECT_EQ(OpenKernelObjectCount(), objectsBefore_);
        EXPECT_EQ(RunningThreadCount(), threadsBefore_);
    }

    ScriptedDevice device;
    ErrorBoxes boxes;
    int objectsBefore_ = 0;
    int threadsBefore_ = 0;
};

// The base class has no usable library hook, so Start gives up at that step, before the device is
// touched.
TEST_F(RecordingJobTest, BaseJobRefusesToStartWithTheLibraryBox) {
    RecordingThreadNative job;
    EXPECT_FALSE(job.Start("%file%"));
    EXPECT_FALSE(job.get_IsCapturing());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kLibraryInitFailed});
    EXPECT_EQ(device->StartsSeen(), 0);
}

// The format is filled in before any library hook runs: 2 channels of 2 bytes make a 4-byte block,
// and 44100 of those make 176400 bytes a second.
TEST_F(RecordingJobTest, NewJobDefaults) {
    ProbeJob job;
    EXPECT_FALSE(job.get_IsCapturing());
    EXPECT_TRUE(job.get_isNightProgram());
    EXPECT_TRUE(job.get_CapturingFileName().empty());
    EXPECT_TRUE(job.ToString().empty());
    EXPECT_EQ(job.Format().nChannels, 2);
    EXPECT_EQ(job.Format().nBlockAlign, 4);
    EXPECT_EQ(job.Format().nAvgBytesPerSec, 176400u);
    EXPECT_FALSE(job.HoldsCaptureObjects());
}

// Stop succeeds with nothing to stop. A Start whose library hook failed counts as no run, so
// CloseLibrary is not called for it.
TEST_F(RecordingJobTest, StopWithoutAStartedRunDoesNothing) {
    ProbeJob job;
    EXPECT_TRUE(job.Stop());
    job.initializeResult = false;
    EXPECT_FALSE(job.Start("x"));
    EXPECT_TRUE(job.Stop());
    EXPECT_EQ(job.CloseCalls(), 0);
}

TEST_F(RecordingJobTest, ConstructionAndDestructionPairComInitialisation) {
    // Compared as a difference, since the thread may already have COM initialised.
    int before = ComInitCountOnThisThread();
    {
        ProbeJob job;
        EXPECT_EQ(ComInitCountOnThisThread(), before + 1);
    }
    EXPECT_EQ(ComInitCountOnThisThread(), before);
}

TEST_F(RecordingJobTest, StartOpensTheJobsDeviceAndStopClosesEverything) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("%file%"));
    EXPECT_TRUE(job.get_IsCapturing());
    EXPECT_TRUE(device->Streaming());
    EXPECT_TRUE(IsNullGuid(device->LastOpenedDevice()));
    // ProbeJob builds this name from its count of InitializeLibrary calls, so the 1 also shows
    // that the hook ran once.
    EXPECT_EQ(job.get_CapturingFileName(), u"probe-1");
    EXPECT_TRUE(job.Stop());
    EXPECT_FALSE(job.get_IsCapturing());
    EXPECT_FALSE(device->Streaming());
    EXPECT_FALSE(job.HoldsCaptureObjects());
    EXPECT_FALSE(job.HasWorker());
    EXPECT_EQ(job.CloseCalls(), 1);
    EXPECT_EQ(job.get_CapturingFileName(), u"probe-1");  // kept after the run
    EXPECT_TRUE(boxes.Texts().empty());
}

// The second Start reports success, but its template never reaches the hook and the device is not
// started again.
TEST_F(RecordingJobTest, StartOnACapturingJobChangesNothing) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("a"));
    EXPECT_TRUE(job.Start("b"));
    EXPECT_EQ(job.InitializeCalls(), 1);
    EXPECT_EQ(device->StartsSeen(), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(RecordingJobTest, EachRunHasItsOwnEventCapturObjectsAndWorker) {
    ProbeJob job;
    // Counted after the job is built, so whatever the constructor opened is part of the baseline
    // and only a run's own objects show.
    int objects = OpenKernelObjectCount();
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(job.Start("x"));
        // Read before the device has delivered anything, so the worker cannot have moved it. From
        // the second run on, it shows that Start resets the cursor.
        EXPECT_EQ(job.ReadCursor(), 0u);
        EXPECT_EQ(OpenKernelObjectCount(), objects + 2);  // one event, one worker
        // Three blocks move the cursor off zero, which gives the next run something to reset.
        device->AppendPattern(job.NotifySize() * 3);
        ASSERT_TRUE(job.WaitForBytes(job.NotifySize() * 3));
        job.Stop();
        EXPECT_EQ(OpenKernelObjectCount(), objects);
        EXPECT_EQ(job.NotifyEvent(), nullptr);
    }
    EXPECT_EQ(device->StartsSeen(), 3);
    EXPECT_EQ(job.CloseCalls(), 3);
}

// Every way Start can fail on the capture side is a row of the fault table
// (tests/faults/fault_table_test.cpp), run on the MP3 job.

TEST_F(RecordingJobTest, FailingLibraryShowsTheLibraryBoxAndOpensNoDevice) {
    // The probe sets its file name before it returns false, which is why a name is there to be
    // kept at the end.
    ProbeJob job;
    job.initializeResult = false;
    EXPECT_FALSE(job.Start("x"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kLibraryInitFailed});
    EXPECT_EQ(device->StreamsOpen(), 0);
    EXPECT_EQ(job.CloseCalls(), 0);
    EXPECT_EQ(job.get_CapturingFileName(), u"probe-1");  // the path the hook set stays
}

TEST_F(RecordingJobTest, AnAbsentDeviceFailsWithTheCaptureObjectBox) {
    ProbeJob job;
    // An identity the scripted device does not have. The library hook succeeds first, so the box
    // names the capture object and not the library.
    job.SetDevice(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
    EXPECT_FALSE(job.Start("x"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kCaptureObjectFailed});
    EXPECT_EQ(device->StreamsOpen(), 0);
}

TEST_F(RecordingJobTest, CapturingReadsTrueWhileAStartBoxIsOpen) {
    ProbeJob job;
    bool capturingDuringBox = false;
    // The handler runs inside Start, so it sees the flag as a host would while the box is up. The
    // flag drops again before Start returns false.
    SetMessageBoxHandler([&](std::string_view) { capturingDuringBox = job.get_IsCapturing(); });
    device->Fail(CaptureOperation::CreateBuffer, E_FAIL, 1);
    EXPECT_FALSE(job.Start("x"));
    EXPECT_TRUE(capturingDuringBox);
    EXPECT_FALSE(job.get_IsCapturing());
}

// A cleared flag ends the worker but does not close the run. Stop must therefore go by what the
// run still holds, not by the flag.
TEST_F(RecordingJobTest, StopFinishesARunWhoseFlagTheHostCleared) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    device->AppendPattern(job.NotifySize());
    ASSERT_TRUE(job.WaitForBytes(job.NotifySize()));
    job.set_IsCapturing(false);
    // One full block wakes the worker, and the 8 bytes past it are less than a block. The total of
    // two blocks and 8 bytes at the end shows that this tail is written too.
    device->AppendPattern(job.NotifySize() + 8);  // the worker ends at this wake
    EXPECT_TRUE(job.Stop());
    EXPECT_EQ(job.CloseCalls(), 1);
    EXPECT_FALSE(job.HoldsCaptureObjects());
    EXPECT_FALSE(device->Streaming());
    EXPECT_EQ(job.Bytes().size(), 2 * job.NotifySize() + 8);
}

// The old run is closed before the new one opens: one CloseLibrary, two InitializeLibrary calls
// and a single open stream.
TEST_F(RecordingJobTest, StartAfterTheHostClearedTheFlagFinishesTheOldRunFirst) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    job.set_IsCapturing(false);
    ASSERT_TRUE(job.Start("y"));
    EXPECT_EQ(job.CloseCalls(), 1);
    EXPECT_EQ(job.InitializeCalls(), 2);
    EXPECT_EQ(device->StreamsOpen(), 1);
    job.Stop();
}

// Start trusts the flag and returns true without running a hook. Stop clears the flag but finds no
// run, so it leaves the library alone.
TEST_F(RecordingJobTest, FlagSetOnAnIdleJobStartsNothingAndStopTouchesNothing) {
    ProbeJob job;
    job.set_IsCapturing(true);
    EXPECT_TRUE(job.Start("x"));
    EXPECT_EQ(job.InitializeCalls(), 0);
    EXPECT_TRUE(job.get_CapturingFileName().empty());
    EXPECT_TRUE(job.Stop());
    EXPECT_EQ(job.CloseCalls(), 0);
    EXPECT_FALSE(job.get_IsCapturing());
}

TEST_F(RecordingJobTest, DestroyingACapturingJobStopsItFirst) {
    auto job = std::make_unique<ProbeJob>();
    ASSERT_TRUE(job->Start("x"));
    // Half a block stays below the notification size, so the job is destroyed with audio still
    // waiting.
    device->AppendPattern(job->NotifySize() / 2);
    job.reset();
    EXPECT_FALSE(device->Streaming());
    // Fixture teardown checks that no capture object, event or thread is left.
}

TEST_F(RecordingJobTest, DestroyingACapturingBaseJobReleasesItsRun) {
    // A back-end that does not stop in its own destructor still leaves no
    // thread or capture object behind.
    struct Minimal : RecordingThreadNative {
        bool InitializeLibrary(const std::string&) override { return true; }
        bool WriteLibrary(const uint8_t*, int32_t) override { return true; }
    };
    // When the base destructor runs, the Minimal part is already gone and its overrides can no
    // longer be reached, so the base must end the worker and free the capture objects by itself.
    auto job = std::make_unique<Minimal>();
    ASSERT_TRUE(job->Start("x"));
    job.reset();
    EXPECT_FALSE(device->Streaming());
}

TEST_F(RecordingJobTest, StopReturnsWhenTheDeviceDeliversNothing) {
    ProbeJob job;
    ASSERT_TRUE(job.Start("x"));
    // From here no further block arrives, so a Stop that waited for one would never return.
    device->LoseDevice();
    EXPECT_TRUE(job.Stop());  // a hang here is the fault
    EXPECT_EQ(job.CloseCalls(), 1);
}

}  // namespace
}  // namespace VelmoraTest
