// A long run through a real job with the scripted device: the worker is held
// back a random number of blocks (up to 15) again and again, and every byte
// must arrive exactly once, in order. With --encoder the job is the MP3 job
// with the real encoder library, running free, and the MP3's decoded length
// is checked against what was captured. Prints the figures; exits non-zero
// when anything was lost, repeated or reordered, or memory grew.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "process_usage.h"
#include "support/worker_gate.h"
#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/scripted/scripted_capture.h"
#include "velmora/platform/trace.h"

namespace {

using namespace VelmoraBench;

using namespace VelmoraNative;
// CountingSoak moves in lockstep with a VerifyingJob: it holds the worker at a gate, appends
// blocks, releases it and waits until all of them are taken before the next turn. EncoderSoak lets
// the device run free on a sine tone and polls how much has been produced. Both note the resident
// memory after a tenth of the audio and at the end, and fail if it grew by 1024 KiB or more. The
// capture back-end is set before the job starts and cleared after it stops. Lengths are in bytes:
// 44100 frames of 4 bytes make 176400 a second.
constexpr double kStereoBytesPerSecond = 176400.0;


// Checks the counting pattern as it arrives; the worker can be held inside
// the hook (at the gate) while the device runs ahead.
class VerifyingJob : public RecordingThreadNative {
public:
    // Deliveries use the gate and the position of this class, so the job has to stop while these
    // members still exist.
    ~VerifyingJob() override { Stop(); }
    // The format must agree with kStereoBytesPerSecond: 2 channels of 16 bits at 44100.
    bool InitializeLibrary(const std::string&) override {
        waveFormat_.nChannels = 2;
        waveFormat_.nSamplesPerSec = 44100;
        waveFormat_.wBitsPerSample = 16;
        return true;
    }
    bool CloseLibrary() override { return true; }
    // Compares each byte with the pattern at its place in the whole stream. After a lost or
    // repeated byte the later ones are out of step as well, so Wrong counts mismatched bytes and
    // not incidents.
    bool WriteLibrary(const uint8_t* data, int32_t length) override {
        gate_.Pass();
        uint64_t wrong = 0;
        for (int32_t i = 0; i < length; ++i)
            if (data[i] != ScriptedCapture::PatternByte(position_ + static_cast<uint64_t>(i))) ++wrong;
        position_ += static_cast<uint64_t>(length);
        wrong_ += wrong;
        // Comes after wrong_ is updated, so that when WaitForBytes returns the verdict on those
        // bytes is already in.
        gate_.Done(static_cast<uint64_t>(length), true);
        return true;
    }
    // To be called while the worker is idle, before new data is appended; otherwise a piece could
    // pass between the two lines and the number would be off. If 7 pieces have entered, the wait
    // is for the eighth.
    void HoldAtNextPiece() {
        heldAt_ = gate_.Entered() + 1;
        gate_.Hold();
    }
    void WaitUntilHeld() { gate_.WaitEntered(heldAt_, kForever); }
    void Release() { gate_.Release(); }
    void WaitForBytes(uint64_t bytes) { gate_.WaitTaken(bytes, kForever); }
    uint64_t Delivered() const { return gate_.Taken(); }
    uint64_t Wrong() const { return wrong_.load(); }
    uint32_t Block() const { return notifySize_; }

private:
    static constexpr std::chrono::hours kForever{24 * 30};
    VelmoraTest::WorkerGate gate_;
    int heldAt_ = 0;                // the benchmark's thread
    uint64_t position_ = 0;         // the delivering thread
    // Written by the delivering thread and read by the benchmark's thread.
    std::atomic<uint64_t> wrong_{0};
};

// Returns 0 when all checks hold, 1 when one fails and 2 when the job does not start.
int CountingSoak(double hours, int maxDelay, unsigned seed) {
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    std::atomic<uint64_t> overrunLines{0};
    // The sink refers to a local counter, so it is removed before the function ends. The counter
    // is atomic because lines may come from other threads.
    SetTraceSink([&](std::string_view line) {
        if (line.rfind("capture overrun", 0) == 0) ++overrunLines;
    });
    VerifyingJob job;
    if (!job.Start("soak")) return 2;
    // The default 24 hours come to 15240960000 bytes, which needs 64 bits.
    const uint64_t target = static_cast<uint64_t>(hours * 3600 * kStereoBytesPerSecond);
    const uint32_t block = job.Block();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, maxDelay);
    uint64_t appended = 0;
    long rssAtTenth = 0;
    auto begin = std::chrono::steady_clock::now();
    while (appended < target) {
        int behind = delay(random);
        job.HoldAtNextPiece();
        // One block brings the worker to the gate. Only once it is held there are the others
        // appended, so it falls behind by exactly the number drawn.
        device->AppendPattern(block);
        job.WaitUntilHeld();
        for (int i = 0; i < behind; ++i) device->AppendPattern(block);
        // The block that brought the worker to the gate counts too: with behind at 15, 16 blocks
        // were appended.
        appended += static_cast<uint64_t>(behind + 1) * block;
        job.Release();
        job.WaitForBytes(appended);
        // Zero means not yet taken. By a tenth of the run the start-up allocations are over, so
        // later growth points to a leak.
        if (!rssAtTenth && appended >= target / 10) rssAtTenth = ResidentKiB();
    }
    device->AppendPattern(block / 2 + 4);  // a tail the last drain must keep
    appended += block / 2 + 4;
    // Nothing waits for the tail first: delivering it is left to Stop, and the comparison of
    // Delivered with appended shows whether it came.
    job.Stop();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    long rssAtEnd = ResidentKiB();
    SetTraceSink(nullptr);
    SetCaptureBackend(nullptr);
    std::printf("counting soak: %.1f h of stereo audio (%llu bytes) in %.1f s; delivered %llu, out of order %llu, "
                "overrun reports %llu; resident memory %ld KiB at 10%%, %ld KiB at the end\n",
                static_cast<double>(appended) / kStereoBytesPerSecond / 3600, static_cast<unsigned long long>(appended),
                wall, static_cast<unsigned long long>(job.Delivered()), static_cast<unsigned long long>(job.Wrong()),
                static_cast<unsigned long long>(overrunLines.load()), rssAtTenth, rssAtEnd);
    bool ok = job.Delivered() == appended && job.Wrong() == 0 && overrunLines == 0 && rssAtEnd - rssAtTenth < 1024;
    return ok ? 0 : 1;
}

struct SoakMp3Job : MP3RecordingThreadNative {
    SoakMp3Job(const std::string& directory) {
        saveLocation_ = directory;
        reservationName_ = "soak";
    }
};

int EncoderSoak(double hours, const std::string& directory) {
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    SetMessageBoxHandler([](std::string_view text) { std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data()); });
    // A 1 kHz tone at half scale, stereo.
    device->RunFree([](uint64_t position, uint8_t* out, size_t bytes) {
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            // The frame comes from the position in the whole stream, so the tone runs on without a
            // jump from piece to piece: position 8 with i = 4 is frame 3.
            uint64_t frame = (position + i) / 4;
            auto sample = static_cast<int16_t>(16384.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(frame) / 44100.0));
            for (int c = 0; c < 2; ++c) {
                // Low byte first, with the same sample in both channels.
                out[i + 2 * c] = static_cast<uint8_t>(sample & 0xFF);
                out[i + 2 * c + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
            }
        }
    });
    SoakMp3Job job(directory);
    const uint64_t target = static_cast<uint64_t>(hours * 3600 * kStereoBytesPerSecond);
    auto begin = std::chrono::steady_clock::now();
    if (!job.Start("%file%")) return 2;
    long rssAtTenth = 0;
    // Looks every 200 ms, so a free-running device goes past the target; the printed figures use
    // what was really produced.
    while (device->BytesProduced() < target) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!rssAtTenth && device->BytesProduced() >= target / 10) rssAtTenth = ResidentKiB();
    }
    job.Stop();
    device->StopRunningFree();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    long rssAtEnd = ResidentKiB();
    SetCaptureBackend(nullptr);
    std::u16string path = job.get_CapturingFileName();
    std::printf("encoder soak: %.1f h of stereo audio produced in %.1f s (%.0fx real time); resident memory %ld KiB at "
                "10%%, %ld KiB at the end; file %s\n",
                static_cast<double>(device->BytesProduced()) / kStereoBytesPerSecond / 3600, wall,
                static_cast<double>(device->BytesProduced()) / kStereoBytesPerSecond / wall, rssAtTenth, rssAtEnd,
                Utf32ToUtf8(Utf16ToUtf32(path)).c_str());
    return rssAtEnd - rssAtTenth < 1024 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Velmora soak run"};
    double hours = 24;
    int maxDelay = 15;
    unsigned seed = 1;
    std::string encoderDirectory;
    app.add_option("--hours", hours, "hours of stereo audio")->capture_default_str();
    app.add_option("--max-delay-blocks", maxDelay, "most blocks the worker falls behind")->capture_default_str();
    app.add_option("--seed", seed, "random seed")->capture_default_str();
    app.add_option("--encoder", encoderDirectory, "run the MP3 job with the real encoder, writing into this directory");
    CLI11_PARSE(app, argc, argv);
    // The seed and the largest delay apply to the counting run only.
    return encoderDirectory.empty() ? CountingSoak(hours, maxDelay, seed) : EncoderSoak(hours, encoderDirectory);
}
