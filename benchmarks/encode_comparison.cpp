// The engine's whole encode path (scripted device running free -> pump ->
// WriteLibrary -> liblame_enc.so -> file) against a plain loop over
// libmp3lame with the same settings and against the lame command line, on
// the same PCM, measured side by side in rounds. Reports CPU per audio
// second for each and the ratios to the plain loop.
#include <fcntl.h>
#include <lame/lame.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace {

using namespace VelmoraBench;

using namespace VelmoraNative;
constexpr int kRate = 44100;


// Something LAME has to work at: two drifting tones and a little noise.
std::vector<int16_t> MakeProgramme(double seconds) {
    size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> pcm(frames * 2);
    // The fixed seed gives repeated runs the same noise, so their figures stay comparable.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 600);
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        double left = 9000 * std::sin(2 * M_PI * (440 + 40 * std::sin(t)) * t) + noise(random);
        double right = 7000 * std::sin(2 * M_PI * 660 * t) + 3000 * std::sin(2 * M_PI * 97 * t) + noise(random);
        // Clamped before the cast, since converting a double outside the int16_t range is
        // undefined. The samples are interleaved, left at 2 * i and right at 2 * i + 1.
        pcm[2 * i] = static_cast<int16_t>(std::clamp(left, -32768.0, 32767.0));
        pcm[2 * i + 1] = static_cast<int16_t>(std::clamp(right, -32768.0, 32767.0));
    }
    return pcm;
}

// The plain loop: what a program using libmp3lame directly would do, with
// the settings our encoder library uses for stereo CBR at 44.1 kHz.
double PlainLoop(const std::vector<int16_t>& pcm, int kbps, const std::string& out) {
    // Read before lame_init and again after lame_close, so setup and file writing count here as
    // Start and Stop do in EnginePath.
    double before = ProcessCpu();
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, STEREO);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_bWriteVbrTag(lame, 0);
    lame_init_params(lame);
    // LAME's worst case for one call is 1.25 * samples + 7200 bytes: for 1152 samples that is 1440
    // + 7200 = 8640.
    std::vector<unsigned char> buffer(8640);
    FILE* file = std::fopen(out.c_str(), "wb");
    const size_t frames = pcm.size() / 2;
    for (size_t at = 0; at < frames; at += 1152) {
        // 1152 samples per channel make one MP3 frame at this rate; the last call takes what is
        // left. Ten minutes are 26460000 frames, so 22968 full calls are followed by one of 864.
        int n = static_cast<int>(std::min<size_t>(1152, frames - at));
        int bytes = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data() + 2 * at), n, buffer.data(),
                                                   static_cast<int>(buffer.size()));
        std::fwrite(buffer.data(), 1, static_cast<size_t>(bytes), file);
    }
    // LAME holds back samples between calls. Without the flush the end of the programme would be
    // missing from the file.
    int bytes = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    std::fwrite(buffer.data(), 1, static_cast<size_t>(bytes), file);
    std::fclose(file);
    lame_close(lame);
    return ProcessCpu() - before;
}

// Sets the inherited fields directly; EnginePath deletes engine.mp3 under this same name, so the
// two must be changed together.
struct BenchJob : MP3RecordingThreadNative {
    explicit BenchJob(const std::string& directory) {
        saveLocation_ = directory;
        reservationName_ = "engine";
    }
};

double EnginePath(const std::vector<int16_t>& pcm, int kbps, const std::string& directory) {
    auto device = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device);
    const auto* source = reinterpret_cast<const uint8_t*>(pcm.data());
    // In bytes, two for each 16-bit sample, as the device's position is counted in bytes too.
    const uint64_t total = pcm.size() * 2;
    // Copies the programme into the ring; silence once it has all gone.
    device->RunFree([source, total](uint64_t position, uint8_t* out, size_t bytes) {
        // Testing position first keeps total - position from wrapping. With total 1000, a request
        // for 256 bytes at 900 copies 100 and zeroes 156; one at 1100 is all silence. The callback
        // holds a bare pointer into pcm, which must outlive it, hence StopRunningFree before
        // returning.
        size_t available = position < total ? static_cast<size_t>(std::min<uint64_t>(bytes, total - position)) : 0;
        std::memcpy(out, source + position, available);
        std::memset(out + available, 0, bytes - available);
    });
    // The previous round's file goes first, so that each round begins without one of that name.
    std::filesystem::remove(std::filesystem::path(directory) / "engine.mp3");
    BenchJob job(directory);
    job.set_BitRate(kbps);
    double before = ProcessCpu();
    job.Start("%file%");
    while (device->BytesProduced() < total) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop above ends when the device has produced the whole programme, not when it has been
    // encoded. CPU is therefore read after Stop, so that the work done while stopping is included.
    job.Stop();
    double cpu = ProcessCpu() - before;
    device->StopRunningFree();
    SetCaptureBackend(nullptr);
    return cpu;
}

double LameCommand(const std::string& raw, int kbps, const std::string& out) {
    std::string rate = std::to_string(kbps);
    // Matches PlainLoop: separate stereo, constant bit rate, and -t for no VBR tag. The strings
    // stay alive until the child has been spawned.
    const char* argv[] = {"lame",      "--quiet", "-r",  "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                          "-m",        "s",       "-b",  rate.c_str(), "--cbr", "-t", raw.c_str(), out.c_str(), nullptr};
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);  // its libsndfile warning
    int spawned = posix_spawnp(&pid, "lame", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier rounds do not add up in it. The figure
    // includes starting the program and reading the raw file, which the other two paths do not
    // have.
    wait4(pid, &status, 0, &usage);
    // A failed spawn, a non-zero exit and death by signal all give -1 instead of a time.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CpuOf(usage) : -1;
}


}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Encode path against a plain libmp3lame loop and the lame command line"};
    double minutes = 10;
    int rounds = 5, kbps = 128;
    app.add_option("--minutes", minutes, "minutes of stereo PCM")->capture_default_str();
    app.add_option("--rounds", rounds, "rounds of the three, in turn")->capture_default_str();
    app.add_option("--bitrate", kbps, "bit rate")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // The process id keeps runs at the same time out of each other's directory, which is removed
    // whole at the end.
    auto directory = std::filesystem::temp_directory_path() / ("velmora-encode-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto pcm = MakeProgramme(minutes * 60);
    const std::string raw = (directory / "programme.raw").string();
    {
        FILE* file = std::fopen(raw.c_str(), "wb");
        std::fwrite(pcm.data(), 2, pcm.size(), file);
        std::fclose(file);
    }
    std::vector<double> plain, engine, command, engineRatio, commandRatio;
    for (int round = 0; round < rounds; ++round) {
        double a = PlainLoop(pcm, kbps, (directory / "plain.mp3").string());
        double b = EnginePath(pcm, kbps, directory.string());
        double c = LameCommand(raw, kbps, (directory / "command.mp3").string());
        plain.push_back(a);
        engine.push_back(b);
        command.push_back(c);
        // Divided within the round, where both runs happened close together, so a slow spell of
        // the machine touches both sides. The median of these ratios need not equal the ratio of
        // the medians.
        engineRatio.push_back(b / a);
        commandRatio.push_back(c / a);
    }
    const double audioSeconds = minutes * 60;
    // CPU seconds to milliseconds per second of audio: a median of 3 s for ten minutes is 3000 /
    // 600 = 5 ms.
    auto perSecond = [&](const std::vector<double>& v) { return 1000.0 * Median(v) / audioSeconds; };
    std::printf("%.0f min of stereo PCM at %d kbit/s, %d rounds, medians\n", minutes, kbps, rounds);
    std::printf("plain libmp3lame loop: %.2f ms CPU per audio second\n", perSecond(plain));
    std::printf("engine encode path:    %.2f ms CPU per audio second, %.3f x the plain loop\n", perSecond(engine),
                Median(engineRatio));
    std::printf("lame command line:     %.2f ms CPU per audio second, %.3f x the plain loop\n", perSecond(command),
                Median(commandRatio));
    std::filesystem::remove_all(directory);
    return 0;
}
