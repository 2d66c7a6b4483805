// What a host learns about its jobs: each box reaches the event handler with
// its kind, the job's id, the time and the box's own text, while the box
// handler keeps receiving the texts; and after Stop the job's account says
// what the run recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faults/hang_guard.h"
#include "host_test_support.h"
#include "support/recording_events.h"
#include "velmora/engine/error_texts.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"
#include "velmora/host/platform_hooks.h"
#include "velmora/platform/job_notices.h"

namespace {

using namespace VelmoraNative;
using namespace VelmoraTest;
using Kind = RecordingEventKind;

// Checks the notices a host receives about its jobs and the account a job gives of its last run.
// The first tests call the event functions directly, to pin down the kind tokens and how a handler
// may be replaced while it runs. The fixture tests then drive job handles against a scripted
// device, while two recorders collect the boxes and the events. One handler serves all jobs, so an
// event is matched to its job by id, and the account is read after Stop.
TEST(RecordingEventKinds, TokensAreDistinctAndOnlyTheBoxesAreBoxes) {
    const std::vector<std::pair<Kind, bool>> kinds = {
        {Kind::LibraryInitFailedBox, true},     {Kind::CaptureObjectFailedBox, true},
        {Kind::CaptureBufferFailedBox, true},   {Kind::NotificationsFailedBox, true},
        {Kind::EncodingFailedBox, true},        {Kind::EncoderNotFoundBox, true},
        {Kind::EncoderEntryPointsFailedBox, true}, {Kind::EncoderStreamFailedBox, true},
        {Kind::Mp3FileFailedBox, true},         {Kind::EncodeChunkNullBox, true},
        {Kind::CaptureStartFailedBox, true},    {Kind::DeviceLostBox, true},
        {Kind::DeviceRecovered, false},         {Kind::OverrunLoss, false},
        {Kind::WriteFailed, false},             {Kind::WriteRecovered, false},
        {Kind::FramesDropped, false},           {Kind::FileCloseFailed, false},
        {Kind::FileCompletedLate, false},       {Kind::FileFailedLate, false},
    };
    std::set<std::string_view> tokens;
    for (const auto& [kind, box] : kinds) {
        const std::string_view token = RecordingEventKindName(kind);
        SCOPED_TRACE(token);
        EXPECT_EQ(IsBox(kind), box);
        EXPECT_NE(token, "unknown");
        EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos);
        EXPECT_TRUE(tokens.insert(token).second) << "two kinds share a token";
    }
    EXPECT_EQ(RecordingEventKindName(Kind::DeviceLostBox), "device-lost");
    EXPECT_EQ(RecordingEventKindName(Kind::FileCloseFailed), "file-close-failed");
    // Numbers that belong to no kind must still give an answer: not a box, and the token unknown,
    // which is why no real kind may use that token.
    for (int32_t value : {0, 13, 99, 108, -1}) {
        EXPECT_FALSE(IsBox(static_cast<Kind>(value))) << value;
        EXPECT_EQ(RecordingEventKindName(static_cast<Kind>(value)), "unknown") << value;
    }
}

// A host destroys what its handler uses once it has removed the handler;
// an engine thread (the writer of a file finished after Stop) may be inside
// a call just then.
TEST(RecordingEventHandler, OnceReplacedItRunsOnNoOtherThread) {
    std::mutex mutex;
    std::condition_variable changed;
    // While the threads run, these flags are touched only under the mutex; the last one is read
    // without it, after both joins.
    bool entered = false, release = false, ended = false, replaced = false, endedWhenReplaced = false;
    // The handler parks inside its call until release is set, which holds the engine thread in the
    // old handler while another thread replaces it. Waiting on the condition gives up the mutex,
    // so the other threads can go on.
    SetRecordingEventHandler([&](const RecordingEvent&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        ended = true;
    });
    std::thread engine([] { EmitJobEvent(Kind::WriteRecovered, 1, "Writing the file works again."); });
    {
        std::unique_lock lock(mutex);
        // Replacement may begin only once the old handler is running. Otherwise the handler could
        // be gone before the event arrives, ended would stay false and the test would fail for the
        // wrong reason.
        changed.wait(lock, [&] { return entered; });
    }
    std::thread host([&] {
        // The mutex must not be held across this call: a replacement that waits for the old
        // handler would deadlock, because that handler needs the mutex to wake up and finish.
        SetRecordingEventHandler(nullptr);
        // Taking the mutex after the return gives a fair reading of ended: it is true only if the
        // old handler got to its last statement before the replacement came back.
        std::lock_guard lock(mutex);
        endedWhenReplaced = ended;
        replaced = true;
        changed.notify_all();
    });
    {
        // Room for a replacement that does not wait to return (and fail
        // below); one that waits is let go after it.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return replaced; });
        release = true;
        changed.notify_all();
    }
    host.join();
    engine.join();
    EXPECT_TRUE(endedWhenReplaced) << "SetRecordingEventHandler returned while the old handler still ran";
}

TEST(RecordingEventHandler, AHandlerMayRemoveItselfFromInsideACall) {
    HangGuard guard("a handler removing itself");
    int calls = 0;
    SetRecordingEventHandler([&](const RecordingEvent&) {
        ++calls;
        // A replacement made from inside the handler cannot wait for that handler to end, since it
        // would be waiting for itself. It must return at once, and the second event below then
        // finds no handler, so the count stays at 1.
        SetRecordingEventHandler(nullptr);
    });
    EmitJobEvent(Kind::WriteRecovered, 1, "Writing the file works again.");
    EmitJobEvent(Kind::WriteRecovered, 1, "Writing the file works again.");
    EXPECT_EQ(calls, 1);
}

TEST(JobIdentity, EveryHandleHasItsOwnNonZeroIdForItsLife) {
    MP3RecordingThreadWrapper first;
    MP3RecordingThreadWrapper second;
    EXPECT_NE(first.get_JobId(), 0u);
    EXPECT_NE(second.get_JobId(), 0u);
    EXPECT_NE(first.get_JobId(), second.get_JobId());
    const uint64_t id = first.get_JobId();
    first.set_ReservationName(u"renamed");
    // Neither a rename nor a Stop without a Start may give the handle a new id, since a host
    // matches events to jobs by it.
    first.Stop();
    EXPECT_EQ(first.get_JobId(), id);
}

class JobEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        job.set_SaveLocation(HostPath(folder));
        job.set_ReservationName(u"show");
    }

    // Members are destroyed in reverse order, so the jobs go first, while the device, both
    // recorders and the folder still exist.
    ScriptedDevice device;
    ErrorBoxes boxes;
    RecordingEvents events;
    TemporaryDirectory folder;
    MP3RecordingThreadWrapper job;
    MP3RecordingThreadWrapper otherJob;  // its id must not show up
};

TEST_F(JobEvents, EachBoxOfAFailedStartReachesTheHostWithItsKindJobTimeAndText) {
    // The file cannot be created in a folder that does not exist. One failed start then raises two
    // boxes, the file's own first and the general one second, and the order is part of the check.
    job.set_SaveLocation(HostPath(folder) + u"/absent");
    // The two readings enclose the whole Start, so each event's time must fall between them.
    const auto before = std::chrono::system_clock::now();
    EXPECT_FALSE(job.Start(u"%file%"));
    const auto after = std::chrono::system_clock::now();

    const std::vector<std::string> expected = {kMp3FileFailed, kLibraryInitFailed};
    EXPECT_EQ(boxes.Texts(), expected);
    const auto all = events.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, Kind::Mp3FileFailedBox);
    EXPECT_EQ(all[1].kind, Kind::LibraryInitFailedBox);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].text, expected[i]);
        EXPECT_EQ(all[i].job, job.get_JobId());
        EXPECT_GE(all[i].time, before);
        EXPECT_LE(all[i].time, after);
    }
}

TEST_F(JobEvents, ACaptureThatDoesNotStartFailsStartWithItsOwnBoxAndLeavesNoFile) {
    device->Fail(CaptureOperation::Start, DSERR_ALLOCATED, 1);
    EXPECT_FALSE(job.Start(u"%file%"));
    EXPECT_FALSE(job.get_IsCapturing());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kCaptureStartFailed});
    EXPECT_EQ(events.Kinds(), std::vector<Kind>{Kind::CaptureStartFailedBox});
    // Whatever Start had set up before the device refused must be undone: no stream stays open and
    // no empty file is left in the folder.
    EXPECT_EQ(device->StreamsOpen(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // After a failed start there is nothing to stop, and that still counts as success.
    EXPECT_TRUE(job.Stop());

    // The failure was the device's, once: the next Start records.
    ASSERT_TRUE(job.Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(device->Streaming());
    job.Stop();
}

TEST_F(JobEvents, TheAccountCountsTheAudioOfTheLastRunOnly) {
    // Before any run the account reads zero seconds and a complete file, so the complete flag
    // alone does not show that something was recorded.
    const RecordingAccount fresh = job.get_LastRunAccount();
    EXPECT_EQ(fresh.secondsRecorded, 0);
    EXPECT_TRUE(fresh.fileComplete);

    // A second of the stereo default, then a shorter second run.
    for (const double seconds : {1.0, 0.5}) {
        ASSERT_TRUE(job.Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
        // The runs append 176400 and 88200 bytes. The account must read 1.0 and then 0.5; one that
        // added up over runs would read 1.5 the second time.
        ASSERT_TRUE(device->AppendPattern(static_cast<size_t>(seconds * 176400)));
        job.Stop();
        const RecordingAccount account = job.get_LastRunAccount();
        EXPECT_DOUBLE_EQ(account.secondsRecorded, seconds);
        EXPECT_EQ(account.secondsSilenceInserted, 0);
        EXPECT_EQ(account.writeFailures, 0u);
        EXPECT_EQ(account.framesDropped, 0u);
        EXPECT_TRUE(account.fileComplete);
    }
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(events.All().empty());
    EXPECT_EQ(otherJob.get_LastRunAccount().secondsRecorded, 0);
}

}  // namespace
