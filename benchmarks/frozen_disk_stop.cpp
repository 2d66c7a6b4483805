// How long Stop takes while the save location is frozen (fsfreeze on a
// loop-mounted ext4, as a hung NAS or USB disk), against the same volume
// working; and how soon after the thaw the file left open is complete. A
// real MP3 job (our liblame_enc.so) on the scripted capture device. Needs
// root, the loop driver, mkfs.ext4 and fsfreeze.
//
//   frozen_disk_stop [--rounds N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/recording_events.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace {

using namespace VelmoraNative;
using Clock = std::chrono::steady_clock;

// Each round records twice into the mounted volume, first with it working and then with it frozen
// half-way through the audio, and only the call to Stop is timed as the stop figure. After a
// frozen run the volume is thawed and LateEnds, fed by the recording event handler, is waited on
// until its count matches the frozen runs so far. The times collect in three Figures, printed
// after the last round. Shell steps go through Run, whose braces let one redirection silence a
// whole chain of commands, and which returns zero only if the chain succeeded.
int Run(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Job : public MP3RecordingThreadNative {
public:
    explicit Job(const std::string& where) {
        saveLocation_ = where;
        reservationName_ = "bench";
    }
    // A failed freeze leaves the loop body with the job still running, and this is then what stops
    // it.
    ~Job() override { Stop(); }
    uint32_t Block() const { return notifySize_; }
};

// Counts the ends of files left open at Stop.
class LateEnds {
public:
    LateEnds() {
        SetRecordingEventHandler([this](const RecordingEvent& event) {
            // A failed file counts as an end too, so that it also finishes the wait; only a
            // completed one adds to completed_.
            if (event.kind != RecordingEventKind::FileCompletedLate && event.kind != RecordingEventKind::FileFailedLate)
                return;
            std::lock_guard lock(mutex_);
            ++count_;
            completed_ += event.kind == RecordingEventKind::FileCompletedLate;
            changed_.notify_all();
        });
    }
    // The handler holds a pointer to this object, so it is taken out before the members go.
    ~LateEnds() { SetRecordingEventHandler({}); }
    // The count runs from construction and is not reset: after the third frozen run the caller
    // waits for 3. An end that came before the call is not missed, because the predicate is tested
    // first. False means that 60 seconds passed.
    bool WaitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= count; });
    }
    int Completed() {
        std::lock_guard lock(mutex_);
        return completed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int completed_ = 0;
};

struct Figures {
    std::vector<double> values;
    // Sorts the values in place and takes the upper middle one as the median: index 2 of five
    // values, and also index 2 of four.
    void Print(const char* what) {
        std::sort(values.begin(), values.end());
        if (values.empty()) return;
        std::printf("%-44s median %8.1f ms  min %8.1f  max %8.1f  (%zu rounds)\n", what, values[values.size() / 2],
                    values.front(), values.back(), values.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    // The value must follow the option. Text that is no number reads as 0 and is raised to one
    // round.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (geteuid() != 0 || Run("command -v mkfs.ext4 && command -v fsfreeze") != 0) {
        std::printf("skipped: needs root, mkfs.ext4 and fsfreeze\n");
        return 0;
    }
    // A writable array, since mkdtemp puts the real name in place of the X characters.
    char folder[] = "/tmp/velmora-frozen-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::filesystem::path base = folder;
    const std::string image = (base / "ext4.img").string();
    const std::string mount = (base / "volume").string();
    std::filesystem::create_directory(mount);
    // mkfs.ext4 needs -F because the image is a regular file and not a block device.
    if (Run("truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "' && mount -o loop '" + image + "' '" +
            mount + "'") != 0) {
        std::printf("skipped: cannot mount a loop device\n");
        std::filesystem::remove_all(base);
        return 0;
    }

    SetMessageBoxHandler([](std::string_view) {});
    LateEnds lateEnds;
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    Figures working, frozen, thawToComplete;
    int frozenRuns = 0;
    for (int round = 0; round < rounds; ++round) {
        for (bool freeze : {false, true}) {
            Job job(mount);
            if (!job.Start("bench")) {
                std::printf("the job did not start\n");
                // Leaves only the inner loop: the next round is still tried.
                break;
            }
            // Four seconds of audio, half of it while the volume is frozen.
            const size_t block = job.Block();
            for (int i = 0; i < 16; ++i) device->AppendPattern(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (freeze && Run("fsfreeze -f '" + mount + "'") != 0) {
                std::printf("fsfreeze -f failed\n");
                break;
            }
            for (int i = 0; i < 16; ++i) device->AppendPattern(block);
            // Gives the worker time to take up the second half before Stop is timed.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto stopping = Clock::now();
            job.Stop();
            const auto stopped = Clock::now();
            (freeze ? frozen : working).values.push_back(Ms(stopped - stopping));
            if (!freeze) continue;
            ++frozenRuns;
            const auto thawing = Clock::now();
            Run("fsfreeze -u '" + mount + "'");
            if (!lateEnds.WaitFor(frozenRuns)) std::printf("the file was not completed after the thaw\n");
            thawToComplete.values.push_back(Ms(Clock::now() - thawing));
        }
    }
    SetCaptureBackend(nullptr);
    SetMessageBoxHandler({});

    working.Print("Stop, the volume working");
    frozen.Print("Stop, the volume frozen");
    thawToComplete.Print("thaw -> file complete (fsfreeze -u included)");
    std::printf("files completed after the thaw: %d of %d\n", lateEnds.Completed(), frozenRuns);
    // Thaws once more in case a round's own thaw failed. On a volume that is not frozen the
    // command fails, and its result is ignored.
    Run("fsfreeze -u '" + mount + "'");
    Run("umount '" + mount + "'");
    // Comes after the unmount, since the image and the mount point both lie under this folder.
    std::filesystem::remove_all(base);
    return 0;
}
