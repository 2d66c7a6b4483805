// CPU per second of real-time capture: Velmora's back-end thread and pump
// (with a write hook that only counts) for ALSA and for PulseAudio, against
// arecord and parec writing the same stream to /dev/null, in rounds, in one
// run. Run it with a sound server (scripts/with-sound-server.sh): it records
// the default source / ALSA's default PCM.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "counting_job.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/message_box.h"

namespace {

using namespace VelmoraBench;

using namespace VelmoraNative;


struct Capture {
    double cpu = -1;          // seconds of CPU
    double audio = 0;         // seconds of audio delivered
    double stopMs = 0;        // Stop() to return
};

Capture Velmora(CaptureInputKind kind, double seconds) {
    CaptureInput input;
    input.kind = kind;
    SetCaptureInput(input);
    Capture result;
    CountingJob job;
    double before = ProcessCpu();
    if (!job.Start("bench")) return result;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto stopBegin = std::chrono::steady_clock::now();
    job.Stop();
    result.stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopBegin).count();
    result.cpu = ProcessCpu() - before;
    result.audio = static_cast<double>(job.Bytes()) / 176400.0;
    SetCaptureInput(CaptureInput{});
    return result;
}

// Runs a command with its output to /dev/null for `seconds`, then stops it
// with SIGINT; its CPU from the kernel's accounting.
Capture Command(std::vector<std::string> words, double seconds) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    Capture result;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.cpu = CpuOf(usage);
    result.audio = seconds;
    return result;
}


}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Capture CPU of Velmora's back-ends against arecord and parec"};
    double seconds = 20;
    int rounds = 3;
    app.add_option("--seconds", seconds, "seconds of capture per measurement")->capture_default_str();
    app.add_option("--rounds", rounds, "rounds of the four, in turn")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    SetMessageBoxHandler([](std::string_view text) { std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data()); });

    std::vector<double> alsa, pulse, arecord, parec, parecLike, alsaRatio, pulseRatio, pulseLikeRatio, alsaStop, pulseStop;
    for (int round = 0; round < rounds; ++round) {
        Capture a = Velmora(CaptureInputKind::Alsa, seconds);
        Capture b = Command({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", "44100", "-c", "2", "-t", "raw"},
                            seconds);
        Capture c = Velmora(CaptureInputKind::Pulse, seconds);
        Capture d = Command({"parec", "--format=s16le", "--rate=44100", "--channels=2"}, seconds);
        // parec with the fragments the engine asks for: an eighth of a second.
        Capture e = Command({"parec", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=125"}, seconds);
        if (a.cpu < 0 || b.cpu < 0 || c.cpu < 0 || d.cpu < 0 || e.cpu < 0) {
            std::fprintf(stderr, "capture_cpu: a capture could not run (is a sound server up?)\n");
            return 1;
        }
        alsa.push_back(1000 * a.cpu / a.audio);
        arecord.push_back(1000 * b.cpu / b.audio);
        pulse.push_back(1000 * c.cpu / c.audio);
        parec.push_back(1000 * d.cpu / d.audio);
        parecLike.push_back(1000 * e.cpu / e.audio);
        pulseLikeRatio.push_back(pulse.back() / parecLike.back());
        alsaRatio.push_back(alsa.back() / arecord.back());
        pulseRatio.push_back(pulse.back() / parec.back());
        alsaStop.push_back(a.stopMs);
        pulseStop.push_back(c.stopMs);
    }
    std::printf("%.0f s of real-time stereo capture, %d rounds, medians (ms CPU per second of audio)\n", seconds, rounds);
    std::printf("velmora ALSA:  %.3f   arecord: %.3f   ratio %.2f   Stop %.2f ms\n", Median(alsa), Median(arecord),
                Median(alsaRatio), Median(alsaStop));
    std::printf("velmora Pulse: %.3f   parec:   %.3f   ratio %.2f   Stop %.2f ms\n", Median(pulse), Median(parec),
                Median(pulseRatio), Median(pulseStop));
    std::printf("velmora Pulse: %.3f   parec with 125 ms fragments: %.3f   ratio %.2f\n", Median(pulse),
                Median(parecLike), Median(pulseLikeRatio));
    return 0;
}
