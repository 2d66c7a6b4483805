// A save location still frozen when the job stops (a hung NAS or USB disk):
// Stop returns, the job starts again at once with a new writer and a new
// file, and the first file is completed when the volume thaws, by then
// without its job. Needs root and loop devices, as the frozen rows of the
// fault table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fault_rig.h"
#include "hang_guard.h"
#include "support/temporary_directory.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/message_box.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Kind = RecordingEventKind;

constexpr const char* kTemplate = "%file%_yyyymmdd";

class FrozenAtStop : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = CurrentHoldings().descriptors;
        rig_.directory = temporary_.Path();
        SetLocalClock([] { return SYSTEMTIME{2024, 5, 1, 6, 15, 0, 0, 0}; });
        SetMessageBoxHandler([this](std::string_view text) { rig_.Box(text); });
        rig_.device = std::make_shared<ScriptedCapture>();
        SetCaptureBackend(rig_.device);
        rig_.encoder.emplace(TEST_ENCODER_LAME);
        rig_.job = std::make_unique<FaultJob>(rig_.directory.string(), "News");
        rig_.freezable.emplace(rig_.directory / "ext4.img", rig_.directory / "frozen");
        if (!rig_.freezable->Mounted()) GTEST_SKIP() << rig_.freezable->Failure();
        rig_.job->SetSaveLocation(rig_.freezable->Path().string());
        // The test encoder's output is as large as the audio: room for it all.
        rig_.job->SetWriteQueueBytes(16 << 20);
    }

    void TearDown() override {
        rig_.job.reset();
        rig_.freezable.reset();
        SetCaptureBackend(nullptr);
        rig_.device.reset();
        rig_.encoder.reset();
        SetMessageBoxHandler(nullptr);
        SetLocalClock(nullptr);
    }

    // Stop, or Start, with the volume thawed before the guard gives up.
    template <class Step>
    auto Guarded(const char* name, Step step) {
        HangGuard guard(name, [this] { rig_.freezable->Thaw(); });
        return step();
    }

    // The run's audio in the file, once and in order, and the encoder's
    // last output after it.
    static void ExpectAudio(const std::filesystem::path& file, uint64_t bytes) {
        const EncoderOutput out = ReadEncoderOutput(file);
        ASSERT_EQ(out.fault, "") << file;
        EXPECT_EQ(out.sampleBytes.size(), bytes) << file;
        EXPECT_TRUE(out.sampleBytes == PatternBytes(bytes)) << "each sample once, in order: " << file;
        EXPECT_EQ(out.flushedTotal, out.sampleBytes.size() / 2) << file;
    }

    TemporaryDirectory temporary_;
    std::vector<std::string> before_;  // the descriptors open before the test
    Rig rig_;
};

TEST_F(FrozenAtStop, TheJobStartsAgainAtOnceWithANewFileAndTheOldOneIsCompletedAfterTheThawWithoutIt) {
    const uint64_t job = rig_.job->get_JobId();
    ASSERT_TRUE(rig_.job->Start(kTemplate));
    ASSERT_TRUE(rig_.AppendTaken(2));
    ASSERT_TRUE(rig_.freezable->Freeze()) << "fsfreeze -f failed";
    const std::filesystem::path first = rig_.job->FileName();
    const auto sizeWhenFrozen = std::filesystem::file_size(first);
    ASSERT_TRUE(rig_.AppendTaken(4));
    const uint64_t firstRun = rig_.job->Taken();
    EXPECT_TRUE(Guarded("Stop on the frozen volume", [&] { return rig_.job->Stop(); }));

    ASSERT_TRUE(rig_.freezable->Frozen());
    EXPECT_EQ(std::filesystem::file_size(first), sizeWhenFrozen) << "a write got through: no stall was tested";
    EXPECT_FALSE(rig_.job->get_LastRunAccount().fileComplete);
    EXPECT_EQ(rig_.events.Kinds(), (std::vector<Kind>{Kind::FileCloseFailed, Kind::Mp3FileFailedBox}));

    // A file on the frozen volume could not even be created: the next
    // programme goes elsewhere.
    rig_.job->SetSaveLocation(rig_.directory.string());
    ASSERT_TRUE(Guarded("Start while the last file waits", [&] { return rig_.job->Start(kTemplate); }));
    const std::filesystem::path second = rig_.job->FileName();
    EXPECT_NE(second.parent_path(), first.parent_path());
    ASSERT_TRUE(rig_.AppendTaken(3));
    const uint64_t secondRun = rig_.job->Taken() - firstRun;
    EXPECT_TRUE(Guarded("Stop of the second run", [&] { return rig_.job->Stop(); }));
    EXPECT_TRUE(rig_.job->get_LastRunAccount().fileComplete) << "the second file is the second writer's";
    ExpectAudio(second, secondRun);
    EXPECT_EQ(rig_.events.Count(Kind::FileCloseFailed), 1u);
    EXPECT_EQ(rig_.events.Count(Kind::FileCompletedLate), 0u) << "the volume is still frozen";

    // The job goes before the disk answers: the first file's end does not
    // need it.
    rig_.job.reset();
    ASSERT_TRUE(rig_.freezable->Thaw());
    ASSERT_TRUE(rig_.events.WaitFor(Kind::FileCompletedLate)) << "the first file was never completed";
    ExpectAudio(first, firstRun);
    EXPECT_EQ(rig_.events.Kinds(),
              (std::vector<Kind>{Kind::FileCloseFailed, Kind::Mp3FileFailedBox, Kind::FileCompletedLate}));
    for (const RecordingEvent& event : rig_.events.All()) EXPECT_EQ(event.job, job);
    EXPECT_EQ(rig_.Boxes().size(), 1u);
    EXPECT_EQ(CurrentHoldings().descriptors, before_) << "the first file is closed";
}

}  // namespace
}  // namespace VelmoraTest
