// The engine's own cost: the pump's CPU per second of audio delivered, with
// the scripted device running free and a write hook that only counts, and the
// time Stop takes to return.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "process_usage.h"
#include "counting_job.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace {

using namespace VelmoraBench;

using namespace VelmoraNative;

constexpr double kStereoBytesPerSecond = 176400.0;


void WaitForBytes(const CountingJob& job, uint64_t bytes) {
    while (job.Bytes() < bytes) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Audio seconds delivered per iteration: a long run through the ring.
void BM_PumpCpuPerAudioSecond(benchmark::State& state) {
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    const double audioSeconds = static_cast<double>(state.range(0));
    double workerCpu = 0, processCpu = 0, audio = 0;
    for (auto _ : state) {
        CountingJob job;
        // The generator leaves the piece as it is: the producer's cost is
        // only the copy into the ring.
        device->RunFree([](uint64_t, uint8_t*, size_t) {});
        double processBefore = ProcessCpu();
        job.Start("bench");
        auto target = static_cast<uint64_t>(audioSeconds * kStereoBytesPerSecond);
        WaitForBytes(job, target);
        workerCpu += job.WorkerCpuSeconds();
        job.Stop();
        processCpu += ProcessCpu() - processBefore;
        audio += static_cast<double>(job.Bytes()) / kStereoBytesPerSecond;
        device->StopRunningFree();
    }
    SetCaptureBackend(nullptr);
    state.counters["worker_cpu_ms_per_audio_s"] = 1000.0 * workerCpu / audio;
    state.counters["process_cpu_ms_per_audio_s"] = 1000.0 * processCpu / audio;
    state.counters["audio_s"] = audio;
}
BENCHMARK(BM_PumpCpuPerAudioSecond)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(3);

// Stop on a running capture with audio waiting: the wake, the last drain and
// the release of the capture objects (the back-end's close costs nothing here).
void BM_StopToReturn(benchmark::State& state) {
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    double longest = 0;
    for (auto _ : state) {
        CountingJob job;
        job.Start("bench");
        const uint32_t block = job.NotifySize();
        device->AppendPattern(3 * block + block / 2);
        WaitForBytes(job, 3 * block);
        auto begin = std::chrono::steady_clock::now();
        job.Stop();
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - begin).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    SetCaptureBackend(nullptr);
    state.counters["longest_us"] = longest * 1e6;
}
BENCHMARK(BM_StopToReturn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
