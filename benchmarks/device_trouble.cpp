// How quickly a job deals with a capture device that goes and comes back:
// the time from the loss to the box, from the device's return to its audio
// reaching the job's output, and how long Stop takes while the device is
// gone. On the scripted device (the engine's own part), and on a real
// PulseAudio server whose null sink's module is unloaded and loaded again
// (run under scripts/with-sound-server.sh; skipped without a server).
//
//   device_trouble [--rounds N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/recording_events.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace {

using namespace VelmoraNative;
using Clock = std::chrono::steady_clock;

// Notes when the first non-zero byte arrives after it is armed.
class MarkerJob : public RecordingThreadNative {
public:
    // Stops the job while this class's members and overrides still exist, since WriteLibrary uses
    // the mutex and the condition variable.
    ~MarkerJob() override { Stop(); }
    bool InitializeLibrary(const std::string&) override { return true; }
    bool CloseLibrary() override { return true; }
    bool WriteLibrary(const uint8_t* data, int32_t length) override {
        // The armed test comes first, so pieces are not scanned outside a measurement. Silence is
        // all zero bytes and does not count, which matters for a monitor that delivers silence
        // before the tone begins.
        if (armed_.load() && std::any_of(data, data + length, [](uint8_t b) { return b != 0; })) {
            std::lock_guard lock(mutex_);
            // Keeps the first time. Disarming under the same lock that Arm takes means a mark
            // belongs to the latest Arm.
            if (!heard_) heard_ = Clock::now();
            armed_ = false;
            changed_.notify_all();
        }
        return true;
    }
    // Forgets the previous mark and starts listening. Call it before the device returns, or the
    // first audio could pass unnoticed.
    void Arm() {
        std::lock_guard lock(mutex_);
        heard_.reset();
        armed_ = true;
    }
    // Waits on a condition rather than a bare notification, so audio that came before this call is
    // found at once. When the limit runs out the result is empty.
    std::optional<Clock::time_point> WaitHeard(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return heard_.has_value(); });
        return heard_;
    }
    uint32_t Block() const { return notifySize_; }

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> heard_;
};

// Counts device-lost boxes and keeps the time of the latest. The count runs on over all rounds and
// both parts, so callers note Count() before a loss and wait for that number plus one or two.
class Boxes {
public:
    void Add() {
        std::lock_guard lock(mutex_);
        last_ = Clock::now();
        ++count_;
        changed_.notify_all();
    }
    // Returns the time of the latest box, which is the count-th one only if no further box has
    // come since. Empty when the limit passes first.
    std::optional<Clock::time_point> WaitFor(int count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return count_ >= count; })) return std::nullopt;
        return last_;
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point last_{};
    int count_ = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A wait that times out adds no entry, so the three lists may differ in length; Print shows the
// number of runs for each.
struct Figures {
    std::vector<double> toBox, toAudio, stop;
};

// Takes a copy because it sorts. The median is the element at size / 2: the third of five values,
// and for four values the upper of the middle two.
void Print(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("  %-34s (none)\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("  %-34s median %8.1f ms   max %8.1f ms   (%zu runs)\n", what, values[values.size() / 2], values.back(),
                values.size());
}

void Report(const char* title, const Figures& f) {
    std::printf("%s\n", title);
    Print("loss -> box", f.toBox);
    Print("return -> audio in the output", f.toAudio);
    Print("Stop while the device is gone", f.stop);
}

void Scripted(int rounds, Boxes& boxes) {
    Figures f;
    for (int round = 0; round < rounds; ++round) {
        // Each round has a fresh device, installed before the job starts. The inner block destroys
        // the job before the back-end is taken away again.
        auto device = std::make_shared<ScriptedCapture>();
        SetCaptureBackend(device);
        {
            MarkerJob job;
            if (!job.Start("bench")) {
                std::fprintf(stderr, "scripted: the job did not start\n");
                return;
            }
            // The filler is any non-zero byte, so that MarkerJob can tell it from silence. This
            // first block arrives unarmed and sets no mark.
            std::vector<uint8_t> block(job.Block(), 0x5a);
            device->Append(block.data(), block.size());
            // Noted before the loss, because the box may come before the next line here runs.
            const int seen = boxes.Count();
            // The device is marked absent before the loss is signalled, so that it does not look
            // present to a job that reacts at once.
            device->SetPresent(false);
            const auto lost = Clock::now();
            device->LoseDevice();
            if (auto box = boxes.WaitFor(seen + 1, std::chrono::seconds(10))) f.toBox.push_back(Ms(*box - lost));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            // Back: audio as soon as the device opens again.
            const int starts = device->StartsSeen();
            job.Arm();
            device->SetPresent(true);
            const auto back = Clock::now();
            // Polls once a millisecond for the job to start the device again, so the return figure
            // can carry about that much extra. After ten seconds it goes on regardless, and
            // WaitHeard has its own limit.
            while (device->StartsSeen() == starts && Clock::now() - back < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            device->Append(block.data(), block.size());
            if (auto heard = job.WaitHeard(std::chrono::seconds(10))) f.toAudio.push_back(Ms(*heard - back));
            // Gone again, then stopped.
            device->SetPresent(false);
            device->LoseDevice();
            // The second box since seen was noted. Its time is not used; the wait makes sure the
            // job has noticed the loss before Stop is timed.
            boxes.WaitFor(seen + 2, std::chrono::seconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto stopping = Clock::now();
            job.Stop();
            f.stop.push_back(Ms(Clock::now() - stopping));
        }
        SetCaptureBackend(nullptr);
    }
    Report("scripted device (the engine's own part; return measured from the device being present again)", f);
}

// Returns what the command prints, without trailing newlines and spaces; its errors are discarded.
// Callers take an empty result as failure, as pactl load-module prints the new module's index on
// success.
std::string Command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Plays a file into a sink for as long as the object lives. The constructor does not wait for
// pacat to start; the destructor ends it and reaps it, so no zombie is left.
struct Player {
    pid_t pid = -1;
    Player(const std::string& sink, const std::string& file) {
        pid = fork();
        if (pid == 0) {
            execlp("pacat", "pacat", "--playback", "-d", sink.c_str(), file.c_str(), static_cast<char*>(nullptr));
            // Reached only if pacat could not be run. _exit leaves the child without flushing
            // stdio buffers or running exit handlers copied from the parent.
            _exit(127);
        }
    }
    ~Player() {
        // After a failed fork pid is -1, and kill with -1 would signal every process this user may
        // signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void Pulse(int rounds, Boxes& boxes) {
    if (Command("pactl info").empty()) {
        std::printf("PulseAudio: no server (run under scripts/with-sound-server.sh)\n");
        return;
    }
    // Ten seconds of a loud square wave as raw sound for pacat.
    const std::string tone = "/tmp/velmora-trouble-tone-" + std::to_string(getpid()) + ".raw";
    if (FILE* out = std::fopen(tone.c_str(), "wb")) {
        std::vector<int16_t> samples(44100 * 2 * 10);
        // i / 2 is the frame, so both channels are equal, and the sign flips every 50 frames: i =
        // 0 to 99 is low, 100 to 199 high. A cycle of 100 frames is 441 Hz. No sample is zero, so
        // any piece of the tone sets MarkerJob's mark.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2 / 50) % 2 ? 12000 : -12000;
        std::fwrite(samples.data(), 2, samples.size(), out);
        std::fclose(out);
    }
    Figures f;
    // The process id keeps two runs on the same server from using the same sink name.
    const std::string sink = "velmora_bench_trouble_" + std::to_string(getpid());
    for (int round = 0; round < rounds; ++round) {
        // The printed index is kept because unload-module needs it to remove just this module.
        std::string module = Command("pactl load-module module-null-sink sink_name=" + sink);
        if (module.empty()) return;
        SetCaptureBackend(nullptr);
        MarkerJob job;
        // PulseAudio names a null sink's monitor source after the sink with ".monitor" added, so
        // the job records what pacat plays.
        job.set_DeviceIdentity(DeviceIdentity("pulse:" + sink + ".monitor"));
        if (!job.Start("bench")) {
            std::fprintf(stderr, "pulse: the job did not start\n");
            // Removes the sink before giving up, so that it does not stay loaded on the server.
            Command("pactl unload-module " + module);
            return;
        }
        std::optional<Player> player;
        player.emplace(sink, tone);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const int seen = boxes.Count();
        // Ended before the clock starts, so waiting for pacat to exit is not part of the figure.
        // The time pactl takes to unload the module is.
        player.reset();
        const auto lost = Clock::now();
        Command("pactl unload-module " + module);
        if (auto box = boxes.WaitFor(seen + 1, std::chrono::seconds(10))) f.toBox.push_back(Ms(*box - lost));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Armed before the sink exists again. The silence its monitor gives until pacat plays does
        // not set the mark.
        job.Arm();
        module = Command("pactl load-module module-null-sink sink_name=" + sink);
        const auto back = Clock::now();
        player.emplace(sink, tone);
        if (auto heard = job.WaitHeard(std::chrono::seconds(10))) f.toAudio.push_back(Ms(*heard - back));
        player.reset();
        Command("pactl unload-module " + module);
        boxes.WaitFor(seen + 2, std::chrono::seconds(10));
        // Gives the job a moment to settle after the second loss, so that Stop is timed with the
        // device gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto stopping = Clock::now();
        job.Stop();
        f.stop.push_back(Ms(Clock::now() - stopping));
    }
    std::remove(tone.c_str());
    Report("PulseAudio null sink unloaded and loaded again (return measured from load-module; includes pacat's start)",
           f);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    // Stops one short of the end, so the option has a value to read. Text that is not a number
    // gives 0 from atoi, and max turns that into one round.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    Boxes boxes;
    // Boxes are swallowed here; they are counted through the event handler below instead.
    SetMessageBoxHandler([](std::string_view) {});
    SetRecordingEventHandler([&](const RecordingEvent& event) {
        if (event.kind == RecordingEventKind::DeviceLostBox) boxes.Add();
    });
    Scripted(rounds, boxes);
    Pulse(rounds, boxes);
    // The handler refers to boxes, a local of main, so it is removed before that object ends.
    SetRecordingEventHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    return 0;
}
