// One table of failure points, each provoked in a real MP3 job: what the
// user is told, and that the job neither crashes nor hangs, that Stop
// returns, that the output file keeps everything encoded before the fault,
// and that nothing stays open afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "fault_rig.h"
#include "hang_guard.h"
#include "isolated_child.h"
#include "support/mp3_decoding.h"
#include "mp3_frames.h"
#include "support/temporary_directory.h"
#include "velmora/engine/error_texts.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/platform_faults.h"
#include "velmora/platform/trace.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Texts = std::vector<std::string>;

constexpr const char* kTemplate = "%file%_yyyymmdd";
constexpr const char* kEncoderSoname = "liblame_enc.so";

std::string WithoutEntry(const char* entry) {
    return std::string(FAULT_ENCODER_DIR) + "/without_" + entry + "/liblame_enc.so";
}

struct FaultCase {
    const char* name = "";
    std::string testEncoder{};            // empty: our real liblame_enc.so, found on the library path
    bool isolated = false;                // run in a process whose library path holds no encoder library
    std::function<void(Rig&)> arrange{};  // before Start
    bool starts = false;
    std::function<void(Rig&)> provoke{};  // while capturing; sets rig.keptBytes
    std::function<void(Rig&)> afterStop{};  // as soon as Stop returned, before the checks
    Texts boxes{};                        // in order
    bool lastBoxPerAttempt = false;       // the last text comes once per attempt: at least once
    bool file = false;                    // an output file remains
    bool volumeFull = false;              // the file ends where the volume filled up
    std::vector<RecordingEventKind> notices{};  // the events without a box, in order
    bool exactAudio = false;  // the file holds every byte taken, once and in order, and nothing else
    bool dropsFrames = false;  // encoded output never reached the file
    // The file is all the device produced, in order, with silence in place
    // of what the capture ring had no room for (from rig.overrunAt, as long
    // as the account's overrun loss).
    bool silenceForOverrun = false;
    bool startsAgain = false;  // a Start that failed once: the next Start works
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

bool ContainsLine(const Texts& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        before_ = CurrentHoldings();
        rig_.directory = temporary_.Path();
        // Monday 6 May 2024 in the afternoon.
        SetLocalClock([] { return SYSTEMTIME{2024, 5, 1, 6, 15, 0, 0, 0}; });
        SetMessageBoxHandler([this](std::string_view text) { rig_.Box(text); });
        SetTraceSink([this](std::string_view line) { rig_.Trace(line); });
        rig_.device = std::make_shared<ScriptedCapture>();
        SetCaptureBackend(rig_.device);
        if (!GetParam().testEncoder.empty()) rig_.encoder.emplace(GetParam().testEncoder);
        rig_.job = std::make_unique<FaultJob>(rig_.directory.string(), "News");
    }

    void TearDown() override {
        rig_.job.reset();
        PlatformFaults::ClearAll();
        if (rig_.encoder) {
            EXPECT_EQ(OpenEncoderStreams(), 0) << "an encoder stream was left open";
            rig_.encoder.reset();
        }
        EXPECT_FALSE(VelmoraTest::StillLoaded(kEncoderSoname)) << "the encoder library stayed loaded";
        EXPECT_EQ(rig_.device->StreamsOpen(), 0);
        SetCaptureBackend(nullptr);
        rig_.device.reset();
        rig_.filler.reset();
        rig_.volume.reset();
        rig_.freezable.reset();
        SetTraceSink(nullptr);
        SetMessageBoxHandler(nullptr);
        SetLocalClock(nullptr);
        ExpectHoldingsAsBefore();
    }

    int OpenEncoderStreams() {
        return rig_.Script([](TestEncoderBench& bench) { return bench.openStreams; });
    }

    void ExpectHoldingsAsBefore() {
        const Holdings now = CurrentHoldings();
        EXPECT_EQ(now.captureObjects, 0);
        EXPECT_EQ(now.kernelObjects, before_.kernelObjects);
        EXPECT_EQ(now.workerThreads, before_.workerThreads);
        EXPECT_EQ(now.descriptors, before_.descriptors);
    }

    // The job lives on after a failure (a host keeps its reservations), so
    // what the failed run opened must be closed by Stop, not by the
    // destructor.
    void ExpectNothingOpenAfterStop() {
        SCOPED_TRACE("after Stop, the job still alive");
        ExpectHoldingsAsBefore();
        EXPECT_EQ(rig_.device->StreamsOpen(), 0);
        EXPECT_FALSE(rig_.job->HoldsEncoderLibrary());
        if (rig_.encoder) {
            EXPECT_EQ(OpenEncoderStreams(), 0);
        } else {
            EXPECT_FALSE(VelmoraTest::StillLoaded(kEncoderSoname));
        }
    }

    void CheckBoxes(const FaultCase& c) {
        const Texts boxes = rig_.Boxes();
        if (!c.lastBoxPerAttempt) {
            EXPECT_EQ(boxes, c.boxes);
            return;
        }
        ASSERT_GE(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i], c.boxes[std::min(i, c.boxes.size() - 1)]) << "box " << i;
        }
    }

    // Every box came as an event of its kind with the same text, and the
    // row's events without a box came in order; all of them for this job.
    void CheckEvents(const FaultCase& c) {
        Texts boxEvents;
        std::vector<RecordingEventKind> notices;
        for (const RecordingEvent& event : rig_.events.All()) {
            EXPECT_EQ(event.job, rig_.job->get_JobId()) << RecordingEventKindName(event.kind);
            if (IsBox(event.kind))
                boxEvents.push_back(event.text);
            else
                notices.push_back(event.kind);
        }
        EXPECT_EQ(boxEvents, rig_.Boxes());
        EXPECT_EQ(notices, c.notices);
    }

    void CheckAccount(const FaultCase& c) {
        const RecordingAccount account = rig_.job->get_LastRunAccount();
        EXPECT_EQ(account.writeFailures, rig_.events.Count(RecordingEventKind::WriteFailed));
        EXPECT_EQ(account.fileComplete, rig_.events.Count(RecordingEventKind::FileCloseFailed) == 0);
        // Set when, and only when, the writer still held the file at Stop
        // and its late end followed.
        EXPECT_EQ(account.fileStillWriting, rig_.events.Count(RecordingEventKind::FileCompletedLate) +
                                                    rig_.events.Count(RecordingEventKind::FileFailedLate) >
                                                0);
        EXPECT_EQ(account.framesDropped > 0, c.dropsFrames) << account.framesDropped;
        if (c.exactAudio) {
            EXPECT_NEAR(account.secondsRecorded, static_cast<double>(rig_.job->Taken()) / rig_.job->BytesPerSecond(),
                        1e-9);
        }
        if (c.silenceForOverrun) {
            const double bytesPerSecond = rig_.job->BytesPerSecond();
            const uint64_t produced = rig_.device->BytesProduced();
            EXPECT_GT(account.bytesLostToOverruns, 0u);
            EXPECT_NEAR(account.silenceForOverrun, static_cast<double>(account.bytesLostToOverruns) / bytesPerSecond, 1e-9);
            EXPECT_NEAR(account.secondsSilenceInserted, account.silenceForOverrun, 1e-9);
            EXPECT_NEAR(account.secondsRecorded, static_cast<double>(produced - account.bytesLostToOverruns) / bytesPerSecond, 1e-9);
        }
    }

    void CheckTestEncoderFile(const FaultCase& c, const std::filesystem::path& file) {
        const VelmoraTest::EncoderOutput out = VelmoraTest::ReadEncoderOutput(file);
        ASSERT_EQ(out.fault, "");
        if (c.exactAudio) {
            ASSERT_EQ(out.sampleBytes.size(), rig_.job->Taken()) << "audio missing or repeated";
            EXPECT_TRUE(out.sampleBytes == VelmoraTest::PatternBytes(rig_.job->Taken())) << "each sample once, in order";
        }
        if (c.silenceForOverrun) {
            std::vector<uint8_t> expected = VelmoraTest::PatternBytes(rig_.device->BytesProduced());
            const uint64_t lost = rig_.job->get_LastRunAccount().bytesLostToOverruns;
            ASSERT_LE(rig_.overrunAt + lost, expected.size());
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(rig_.overrunAt), lost, uint8_t{0});
            ASSERT_EQ(out.sampleBytes.size(), expected.size()) << "the file is not as long as the device's audio";
            EXPECT_TRUE(out.sampleBytes == expected) << "audio, then silence where the ring overran, then audio";
        }
        ASSERT_GE(out.sampleBytes.size(), rig_.keptBytes);
        const std::vector<uint8_t> kept = VelmoraTest::PatternBytes(rig_.keptBytes);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), out.sampleBytes.begin())) << "the audio before the fault";
        // Flushed last, counting every sample encoded.
        EXPECT_EQ(out.flushedTotal, out.sampleBytes.size() / 2);
    }

    void CheckRealEncoderFile(const FaultCase& c, const std::filesystem::path& file) {
        const Mp3FrameWalk walk = WalkMp3Frames(file);
        ASSERT_EQ(walk.fault, "");
        // A full volume too: the file ends with its last whole frame.
        EXPECT_EQ(walk.tornTail, 0u);
        if (c.volumeFull) {
            // The volume really filled up: the file is as large as fits.
            EXPECT_GE(walk.fileBytes + 2 * 4096 + 1044, rig_.volume->CapacityBytes());
        }
        if (walk.fileBytes == 0) {
            EXPECT_EQ(rig_.keptBytes, 0u) << "audio was taken but the file is empty";
            return;
        }
        const VelmoraTest::DecodedMp3 decoded = VelmoraTest::DecodeMp3(file);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.channels, 2);
        // Every whole frame decodes.
        EXPECT_EQ(decoded.Frames(), walk.frames.size() * kSamplesPerFrame);
        EXPECT_GE(decoded.Frames(), rig_.keptBytes / rig_.job->FrameBytes());
        // As long as the audio recorded less the frames dropped, within the
        // encoder's delay and padding (under three frames).
        const RecordingAccount account = rig_.job->get_LastRunAccount();
        const double dropped = c.volumeFull ? 0.0 : static_cast<double>(account.framesDropped * kSamplesPerFrame) / 44100;
        if (!c.volumeFull) {
            EXPECT_NEAR(decoded.Seconds() + dropped, account.secondsRecorded, 3.0 * kSamplesPerFrame / 44100);
        }
    }

    void CheckFile(const FaultCase& c) {
        const std::filesystem::path file = rig_.job->FileName();
        const std::filesystem::path saveLocation = rig_.volume      ? rig_.volume->Path()
                                                   : rig_.freezable ? rig_.freezable->Path()
                                                                    : rig_.directory;
        if (!c.file) {
            EXPECT_TRUE(std::filesystem::is_empty(rig_.directory)) << "a file was left behind";
            return;
        }
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
        EXPECT_EQ(file.parent_path(), saveLocation);
        if (rig_.encoder) {
            CheckTestEncoderFile(c, file);
        } else {
            CheckRealEncoderFile(c, file);
        }
    }

    Rig rig_;

private:
    VelmoraTest::TemporaryDirectory temporary_;
    Holdings before_;
};

TEST_P(FaultTable, UserIsToldOnceJobStopsFileKeepsWhatCameBeforeAndNothingStaysOpen) {
    const FaultCase& c = GetParam();
    if (c.isolated && !InIsolatedChild()) {
        const ChildRun run = RunCurrentTestInIsolatedChild(FAULT_ISOLATED_DIR);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
        return;
    }
    if (c.isolated) {
        for (const char* name : {"liblame_enc.so", "libBladeEnc.so"})
            ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(EngineDirectory()) / name))
                << name << " lies beside the engine";
    }

    if (c.arrange) c.arrange(rig_);
    if (IsSkipped() || HasFatalFailure()) return;

    bool started = false;
    {
        HangGuard guard("Start");
        started = rig_.job->Start(kTemplate);
    }
    ASSERT_EQ(started, c.starts) << ::testing::PrintToString(rig_.Boxes());
    if (!started) {
        // A failed Start closes what it opened before it returns.
        EXPECT_FALSE(rig_.job->HoldsCaptureObjects());
        EXPECT_FALSE(rig_.job->HasWorker());
        EXPECT_FALSE(rig_.job->HoldsEncoderLibrary());
        EXPECT_EQ(LiveCaptureObjectCount(), 0);
    }
    if (started && c.provoke) c.provoke(rig_);
    rig_.job->ReleaseWorker();  // a row that failed while holding the worker
    {
        HangGuard guard("Stop", [this] {
            if (rig_.freezable) rig_.freezable->Thaw();
        });
        EXPECT_TRUE(rig_.job->Stop());
    }
    EXPECT_FALSE(rig_.job->get_IsCapturing());
    if (c.afterStop) c.afterStop(rig_);
    if (HasFatalFailure()) return;
    ExpectNothingOpenAfterStop();
    if (HasFatalFailure()) return;

    CheckBoxes(c);
    CheckEvents(c);
    CheckAccount(c);
    CheckFile(c);
    if (c.startsAgain) {
        // The job is not stuck: the fault is gone, the next run works.
        SCOPED_TRACE("started again");
        const size_t boxes = rig_.Boxes().size();
        ASSERT_TRUE(rig_.job->Start(kTemplate)) << ::testing::PrintToString(rig_.Boxes());
        ASSERT_TRUE(rig_.AppendTaken(1));
        EXPECT_TRUE(rig_.job->Stop());
        EXPECT_EQ(rig_.Boxes().size(), boxes);
        ExpectNothingOpenAfterStop();
    }
}

// The job saves on a loop-mounted volume that can be frozen; without root
// or loop devices the row is skipped.
void SaveOnFreezableVolume(Rig& rig) {
    rig.freezable.emplace(rig.directory / "ext4.img", rig.directory / "frozen");
    if (!rig.freezable->Mounted()) GTEST_SKIP() << rig.freezable->Failure();
    rig.job->SetSaveLocation(rig.freezable->Path().string());
}

// As above, with a write queue that holds everything: the test encoder's
// output is as large as the audio.
void SaveAllOnFreezableVolume(Rig& rig) {
    SaveOnFreezableVolume(rig);
    rig.job->SetWriteQueueBytes(16 << 20);
}

// Freezes the job's volume, appends `blocks` blocks, each taken at once (so
// capture and encoding never waited for the disk), keeps the volume frozen
// for at least `hold`, and thaws it.
void HoldFrozenWhileAppending(Rig& rig, int blocks, std::chrono::seconds hold) {
    ASSERT_TRUE(rig.AppendTaken(2));
    const std::filesystem::path file = rig.job->FileName();
    ASSERT_TRUE(rig.freezable->Freeze()) << "fsfreeze -f failed";
    const auto frozenAt = std::chrono::steady_clock::now();
    const auto sizeWhenFrozen = std::filesystem::file_size(file);
    ASSERT_TRUE(rig.AppendTaken(blocks)) << "capture or encoding waited for the disk";
    std::this_thread::sleep_until(frozenAt + hold);
    EXPECT_EQ(std::filesystem::file_size(file), sizeWhenFrozen) << "a write got through: no stall was tested";
    ASSERT_TRUE(rig.freezable->Thaw());
    ASSERT_TRUE(rig.AppendTaken(2));
}

// Freezes the job's volume and appends `blocks` blocks, each taken at once;
// the volume stays frozen, and the writer's thread is stuck in a write (at
// the latest at Stop, which queues the encoder's last output).
void FreezeWhileAppending(Rig& rig, int blocks) {
    ASSERT_TRUE(rig.AppendTaken(2));
    ASSERT_TRUE(rig.freezable->Freeze()) << "fsfreeze -f failed";
    rig.bytesWhenFrozen = std::filesystem::file_size(rig.job->FileName());
    ASSERT_TRUE(rig.AppendTaken(blocks)) << "capture or encoding waited for the disk";
}

// Stop has returned with the volume still frozen: the host knows by now
// that the file is not complete. Then the volume thaws, and the file is
// completed without the job.
void ThawAfterStop(Rig& rig) {
    ASSERT_TRUE(rig.freezable->Frozen());
    EXPECT_EQ(std::filesystem::file_size(rig.job->FileName()), rig.bytesWhenFrozen)
        << "a write got through: no stall was tested";
    const std::vector<RecordingEvent> told = rig.events.All();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().kind, RecordingEventKind::Mp3FileFailedBox);
    EXPECT_FALSE(rig.job->get_LastRunAccount().fileComplete);
    EXPECT_TRUE(rig.job->get_LastRunAccount().fileStillWriting) << "the host is not told to wait for the end";
    const auto closeFailed = std::find_if(told.begin(), told.end(), [](const RecordingEvent& event) {
        return event.kind == RecordingEventKind::FileCloseFailed;
    });
    ASSERT_NE(closeFailed, told.end());
    EXPECT_NE(closeFailed->text.find("has not taken the end of the recording"), std::string::npos) << closeFailed->text;
    ASSERT_TRUE(rig.freezable->Thaw());
    ASSERT_TRUE(rig.events.WaitFor(RecordingEventKind::FileCompletedLate)) << "the file was never completed";
}

// Appends blocks until the job's file refuses data (the WriteFailed event),
// each block taken: encoding never waits for the disk.
void AppendUntilWriteFails(Rig& rig, int blockLimit) {
    for (int block = 0; block < blockLimit && rig.events.Count(RecordingEventKind::WriteFailed) == 0; ++block) {
        const uint64_t target = rig.job->Taken() + rig.job->BlockBytes();
        ASSERT_TRUE(rig.device->AppendPattern(rig.job->BlockBytes()));
        ASSERT_TRUE(rig.job->WaitTaken(target)) << "the worker waited for the disk";
    }
    ASSERT_TRUE(rig.events.WaitFor(RecordingEventKind::WriteFailed)) << "the file never refused data";
}

void FailCapture(Rig& rig, CaptureOperation operation) { rig.device->Fail(operation, DSERR_ALLOCATED, 1); }

// The one table of failure points of a job, from Start to Stop. The start
// rows are also every way the engine's Start can fail on the capture side.
const FaultCase kFaults[] = {
    // The capture side fails while Start opens it, after the output file was
    // created: the file, holding nothing recorded, goes again.
    {.name = "CaptureObject",
     .arrange = [](Rig& rig) { FailCapture(rig, CaptureOperation::CreateCapture); },
     .boxes = {kCaptureObjectFailed},
     .startsAgain = true},
    {.name = "CaptureBuffer",
     .arrange = [](Rig& rig) { FailCapture(rig, CaptureOperation::CreateBuffer); },
     .boxes = {kCaptureBufferFailed},
     .startsAgain = true},
    {.name = "CaptureStart",
     .arrange = [](Rig& rig) { FailCapture(rig, CaptureOperation::Start); },
     .boxes = {kCaptureStartFailed},
     .startsAgain = true},
    {.name = "NotificationInterface",
     .arrange = [](Rig& rig) { FailCapture(rig, CaptureOperation::QueryNotify); },
     .boxes = {kNotificationsFailed},
     .startsAgain = true},
    {.name = "NotificationPositions",
     .arrange = [](Rig& rig) { FailCapture(rig, CaptureOperation::SetNotificationPositions); },
     .boxes = {kNotificationsFailed},
     .startsAgain = true},
    {.name = "Event",
     .arrange = [](Rig&) { PlatformFaults::FailNext(PlatformFaults::Service::CreateEvent); },
     .boxes = {kNotificationsFailed},
     .startsAgain = true},
    {.name = "WorkerLaunch",
     .arrange = [](Rig&) { PlatformFaults::FailNext(PlatformFaults::Service::BeginThread); },
     .boxes = {kNotificationsFailed},
     .startsAgain = true},

    // The capture buffer fails while a run goes on or ends: the engine does
    // not depend on these results, and nothing is lost or left open.
    {.name = "CaptureUnlockFailsMidRun",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(2));
             FailCapture(rig, CaptureOperation::Unlock);
             ASSERT_TRUE(rig.AppendTaken(3));
             rig.keptBytes = rig.job->Taken();
         },
     .file = true,
     .exactAudio = true},
    {.name = "CaptureStopFails",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(2));
             rig.keptBytes = rig.job->Taken();
             FailCapture(rig, CaptureOperation::Stop);  // the job's Stop meets it
         },
     .file = true,
     .exactAudio = true},

    // The encoder library.
    {.name = "NoBeInitStream",
     .testEncoder = WithoutEntry("beInitStream"),
     .boxes = {kEncoderEntryPointsFailed, kLibraryInitFailed}},
    {.name = "NoBeEncodeChunk",
     .testEncoder = WithoutEntry("beEncodeChunk"),
     .boxes = {kEncoderEntryPointsFailed, kLibraryInitFailed}},
    {.name = "NoBeDeinitStream",
     .testEncoder = WithoutEntry("beDeinitStream"),
     .boxes = {kEncoderEntryPointsFailed, kLibraryInitFailed}},
    {.name = "NoBeCloseStream",
     .testEncoder = WithoutEntry("beCloseStream"),
     .boxes = {kEncoderEntryPointsFailed, kLibraryInitFailed}},
    {.name = "NoBeVersion",
     .testEncoder = WithoutEntry("beVersion"),
     .boxes = {kEncoderEntryPointsFailed, kLibraryInitFailed}},
    {.name = "NoEncoderLibrary", .isolated = true, .boxes = {kEncoderNotFound, kLibraryInitFailed}},
    {.name = "StreamInitRefused",
     .testEncoder = TEST_ENCODER_LAME,
     .arrange =
         [](Rig& rig) {
             rig.Script([](TestEncoderBench& bench) { bench.initStatus = BladeEnc::BE_ERR_INVALID_FORMAT_PARAMETERS; });
         },
     .boxes = {kEncoderStreamFailed, kLibraryInitFailed}},
    {.name = "EncodeChunkFailsMidRun",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(2));
             rig.keptBytes = rig.job->Taken();
             rig.Script([](TestEncoderBench& bench) { bench.failEncoding = true; });
             ASSERT_TRUE(rig.device->AppendPattern(rig.job->BlockBytes()));
             ASSERT_TRUE(rig.WaitForBoxes(1));
             // The box is the worker's, and the capture goes on.
             EXPECT_NE(rig.BoxThreads().front(), std::this_thread::get_id());
             EXPECT_TRUE(rig.job->get_IsCapturing());
             EXPECT_TRUE(rig.device->Streaming());
         },
     .boxes = {kEncodingFailed},
     .lastBoxPerAttempt = true,
     .file = true},

    // The output file.
    {.name = "SaveLocationMissing",
     .arrange = [](Rig& rig) { rig.job->SetSaveLocation((rig.directory / "absent").string()); },
     .boxes = {kMp3FileFailed, kLibraryInitFailed}},
    {.name = "VolumeFillsUpMidRun",
     .arrange =
         [](Rig& rig) {
             rig.volume.emplace(rig.directory / "volume", 256 * 1024);
             if (!rig.volume->Mounted()) GTEST_SKIP() << rig.volume->Failure();
             rig.job->SetSaveLocation(rig.volume->Path().string());
             rig.job->set_BitRate(320);  // fills the volume with the fewest blocks
         },
     .starts = true,
     .provoke =
         [](Rig& rig) {
             // Far more than fits: 256 KiB hold under seven seconds at 320 kbit/s.
             AppendUntilWriteFails(rig, 8 * 60);
             EXPECT_TRUE(rig.job->get_IsCapturing());
         },
     // Once when writing starts to fail, not at every wake; the file box
     // at Stop, when what is left cannot be written.
     .boxes = {kEncodingFailed, kMp3FileFailed},
     .file = true,
     .volumeFull = true,
     .notices = {RecordingEventKind::WriteFailed, RecordingEventKind::FileCloseFailed},
     .dropsFrames = true},
    {.name = "FullDiskThatFrees",
     .testEncoder = TEST_ENCODER_LAME,
     .arrange =
         [](Rig& rig) {
             rig.volume.emplace(rig.directory / "volume", 1024 * 1024);
             if (!rig.volume->Mounted()) GTEST_SKIP() << rig.volume->Failure();
             rig.filler.emplace(rig.volume->Path(), 64 * 1024);
             ASSERT_EQ(rig.filler->Failure(), "");
             rig.job->SetSaveLocation(rig.volume->Path().string());
         },
     .starts = true,
     .provoke =
         [](Rig& rig) {
             AppendUntilWriteFails(rig, 40);
             ASSERT_TRUE(rig.AppendTaken(2));  // kept by the writer meanwhile
             rig.filler->Free();
             ASSERT_TRUE(rig.events.WaitFor(RecordingEventKind::WriteRecovered));
             ASSERT_TRUE(rig.AppendTaken(2));
         },
     .boxes = {kEncodingFailed},
     .file = true,
     .notices = {RecordingEventKind::WriteFailed, RecordingEventKind::WriteRecovered},
     .exactAudio = true},
    {.name = "WriteFailsMidPieceAndRecovers",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(2));
             // A block is five chunks, each written alone: the piece's first
             // two writes fail.
             PlatformFaults::FailNext(PlatformFaults::Service::FileWrite, 2);
             ASSERT_TRUE(rig.AppendTaken(1));
             ASSERT_TRUE(rig.events.WaitFor(RecordingEventKind::WriteRecovered));
             ASSERT_TRUE(rig.AppendTaken(2));
         },
     .boxes = {kEncodingFailed},
     .file = true,
     .notices = {RecordingEventKind::WriteFailed, RecordingEventKind::WriteRecovered},
     .exactAudio = true},
    {.name = "EncodeChunkFailsOnceMidPiece",
     .testEncoder = TEST_ENCODER_LAME,
     .arrange = [](Rig& rig) { rig.Script([](TestEncoderBench& bench) { bench.failEncodeCall = 8; }); },
     .starts = true,
     .provoke =
         [](Rig& rig) {
             // The eighth chunk is the third of the second block.
             ASSERT_TRUE(rig.AppendTaken(1));
             ASSERT_TRUE(rig.device->AppendPattern(rig.job->BlockBytes()));
             ASSERT_TRUE(rig.WaitForBoxes(1));
             ASSERT_TRUE(rig.device->AppendPattern(rig.job->BlockBytes()));
             ASSERT_TRUE(rig.job->WaitTaken(3 * uint64_t{rig.job->BlockBytes()}));
         },
     .boxes = {kEncodingFailed},
     .file = true,
     .exactAudio = true},
    {.name = "FileCloseFails",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(2));
             PlatformFaults::FailNext(PlatformFaults::Service::FileClose);
         },
     .boxes = {kMp3FileFailed},
     .file = true,
     .notices = {RecordingEventKind::FileCloseFailed},
     .exactAudio = true},
    {.name = "DiskStallsForSeconds",
     .testEncoder = TEST_ENCODER_LAME,
     .arrange = SaveAllOnFreezableVolume,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             // Six seconds of audio while no write gets through, each block
             // taken at once; the disk stays frozen for three seconds.
             HoldFrozenWhileAppending(rig, 48, std::chrono::seconds(3));
         },
     .file = true,
     .exactAudio = true},
    // Still frozen when the job stops: Stop returns after the close's grace,
    // the host learns at once that the file is not complete, and the file
    // is completed when the volume thaws.
    {.name = "DiskFrozenAtStop",
     .testEncoder = TEST_ENCODER_LAME,
     .arrange = SaveAllOnFreezableVolume,
     .starts = true,
     .provoke = [](Rig& rig) { FreezeWhileAppending(rig, 8); },
     .afterStop = ThawAfterStop,
     .boxes = {kMp3FileFailed},
     .file = true,
     .notices = {RecordingEventKind::FileCloseFailed, RecordingEventKind::FileCompletedLate},
     .exactAudio = true},
    // What the writer holds: a minute of output at the bit rate.
    {.name = "DiskStallsForAMinuteOfAudio",
     .arrange =
         [](Rig& rig) {
             SaveOnFreezableVolume(rig);
         },
     .starts = true,
     .provoke =
         [](Rig& rig) {
             HoldFrozenWhileAppending(rig, 61 * 8, std::chrono::seconds(0));
             rig.keptBytes = rig.job->Taken();
         },
     .file = true},

    // Longer than the writer holds (here ten seconds of output): whole
    // frames dropped and counted, the rest of the file intact.
    {.name = "DiskStallsLongerThanTheBuffer",
     .arrange =
         [](Rig& rig) {
             SaveOnFreezableVolume(rig);
             rig.job->SetWriteQueueBytes(10 * 128 * 1000 / 8);
         },
     .starts = true,
     .provoke =
         [](Rig& rig) {
             HoldFrozenWhileAppending(rig, 20 * 8, std::chrono::seconds(0));
             rig.keptBytes = 0;  // frames of it were dropped
         },
     .file = true,
     .notices = {RecordingEventKind::FramesDropped},
     .dropsFrames = true},

    // The capture device, mid-run.
    {.name = "DeviceLostMidRun",
     .starts = true,
     .provoke =
         [](Rig& rig) {
             ASSERT_TRUE(rig.AppendTaken(3));
             rig.keptBytes = rig.job->Taken();
             ASSERT_TRUE(rig.device->LoseDevice());
             EXPECT_TRUE(ContainsLine(rig.TraceLines(), "capture device lost: "));
             // One box for the loss; the job goes on (device_trouble_test.cpp
             // follows the silence, the reopening and the return).
             ASSERT_TRUE(rig.WaitForBoxes(1));
             EXPECT_TRUE(rig.job->get_IsCapturing());
         },
     .boxes = {kDeviceLost},
     .file = true},
    // The worker is held inside its first delivery while the device writes
    // more than the ring holds: what finds no room is dropped, and silence
    // as long goes in before the audio that comes after.
    {.name = "RingOverrun",
     .testEncoder = TEST_ENCODER_LAME,
     .starts = true,
     .provoke =
         [](Rig& rig) {
             const uint32_t block = rig.job->BlockBytes();
             rig.job->HoldWorker();
             ASSERT_TRUE(rig.device->AppendPattern(block));
             ASSERT_TRUE(rig.job->WaitEntered(1));
             rig.keptBytes = block;
             // In one write, so that it is one overrun: the ring fills up to
             // the held block, a ring later.
             ASSERT_TRUE(rig.device->AppendPattern(rig.job->RingBytes() + block));
             rig.overrunAt = rig.job->RingBytes();
             EXPECT_TRUE(ContainsLine(rig.TraceLines(), "capture overrun: "));
             rig.job->ReleaseWorker();
             // The silence is taken before any later audio goes in.
             ASSERT_TRUE(rig.job->WaitTakenOrRefused(rig.device->BytesProduced()));
             ASSERT_TRUE(rig.AppendTaken(2));
         },
     .file = true,
     .notices = {RecordingEventKind::OverrunLoss},
     .silenceForOverrun = true},
};

INSTANTIATE_TEST_SUITE_P(FailurePoints, FaultTable, ::testing::ValuesIn(kFaults),
                         CaseName());

}  // namespace
}  // namespace VelmoraTest
