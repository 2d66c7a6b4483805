// Many jobs recording at once, each from its own PulseAudio null-sink
// monitor with its own tone, through the public host interface: CPU and
// memory per job, and a check that every file holds its own tone, complete,
// without a gap. scripts/concurrency.sh sets up the sinks and the players.
#include <lame/lame.h>
#include <mpg123.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"
#include "velmora/host/platform_hooks.h"
#include "velmora/host/recording_device_information_wrapper.h"

namespace {

using namespace VelmoraBench;

using namespace VelmoraNative;



// Host strings are UTF-16 while this program works in UTF-8, so text passes through UTF-32 on its
// way to the wrappers' setters.
std::u16string Host(const std::string& text) { return Utf32ToUtf16(Utf8ToUtf32(text)); }
// The way back, used to compare device names and to turn a job's file name into a path that mpg123
// can open.
std::string Utf8(const std::u16string& text) { return Utf32ToUtf8(Utf16ToUtf32(text)); }

// The left channel of an MP3, decoded.
std::vector<int16_t> DecodeLeft(const std::string& path, int& channels) {
    std::vector<int16_t> left;
    channels = 0;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle || mpg123_open(handle, path.c_str()) != MPG123_OK) return left;
    long rate = 0;
    int encoding = 0;
    // Asking for the format here also acknowledges it. Otherwise the first mpg123_read would
    // return MPG123_NEW_FORMAT with no bytes, and the loop below would end at once.
    mpg123_getformat(handle, &rate, &channels, &encoding);
    std::vector<unsigned char> buffer(1 << 16);
    size_t done = 0;
    int status;
    // The last read may bring samples together with a status other than MPG123_OK. The test on
    // done lets those samples in, and the break after the copy then ends the loop.
    while ((status = mpg123_read(handle, buffer.data(), buffer.size(), &done)) == MPG123_OK || done > 0) {
        auto* samples = reinterpret_cast<int16_t*>(buffer.data());
        // done counts bytes, so done / 2 is the number of 16-bit samples, interleaved by channel.
        // A full stereo buffer of 65536 bytes holds 32768 samples, of which i = 0, 2, 4 … gives
        // 16384 for the left.
        for (size_t i = 0; i + static_cast<size_t>(channels) <= done / 2; i += static_cast<size_t>(channels))
            left.push_back(samples[i]);
        if (status != MPG123_OK) break;
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return left;
}

// What Examine finds in one file. gap starts as true, so a verdict counts as bad until the samples
// have shown otherwise.
struct Verdict {
    double seconds = 0, frequency = 0;
    bool gap = true;
};

// Frequency by zero crossings after the tone's onset; a gap is a 20 ms window
// with no sound after it.
Verdict Examine(const std::vector<int16_t>& left) {
    // Empty input, which is what DecodeLeft returns for a file it can't open, gives 0 seconds, 0
    // Hz and a gap, so main counts that job as wrong.
    Verdict verdict;
    verdict.seconds = static_cast<double>(left.size()) / 44100.0;
    // 20 ms at 44100 samples per second: 44100 * 0.02 = 882.
    const size_t window = 882;
    size_t onset = 0;
    // Steps over whole windows until one has an RMS level above 1000, so lead-in silence is not
    // taken for a gap. If no window is loud enough, onset stops within the last window: 44100
    // silent samples leave it at 43218, beyond end at 39690, and the verdict becomes a gap.
    while (onset + window < left.size()) {
        double sum = 0;
        for (size_t i = onset; i < onset + window; ++i) sum += double(left[i]) * left[i];
        if (std::sqrt(sum / window) > 1000) break;
        onset += window;
    }
    size_t crossings = 0;
    bool gap = false;
    // Leaves out the last 4410 samples, 100 ms. A file no longer than that gets end = 0, which
    // also prevents the unsigned subtraction from wrapping round.
    const size_t end = left.size() > 4410 ? left.size() - 4410 : 0;  // the encoder's padding at the end
    for (size_t start = onset; start + window <= end; start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += double(left[i]) * left[i];
        // The limit is lower than the 1000 used for the onset, so a tone that has once been
        // accepted may dip a little without being called a gap. Windows do not overlap, so a
        // silence must fill nearly all of one to be seen.
        if (std::sqrt(sum / window) < 300) gap = true;
    }
    // A change of sign between neighbours is one crossing, with zero counted as positive. A tone
    // crosses twice per cycle, so 500 crossings in one second make 250 Hz.
    for (size_t i = onset + 1; i < end; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    verdict.gap = gap || end <= onset;
    // Both indexes are unsigned, so end must be known to lie beyond onset before they are
    // subtracted and the result is used as a divisor.
    verdict.frequency = end > onset ? static_cast<double>(crossings) / 2.0 / (static_cast<double>(end - onset) / 44100.0) : 0;
    return verdict;
}

// Memory one LAME encoder state takes, for the figure beyond LAME's own.
long LameStateKiB(int count) {
    // The states all stay open until the second reading, because the difference in resident memory
    // is what gets divided. Averaging over several evens out the page-sized steps in which that
    // memory grows. count must not be zero.
    long before = ResidentKiB();
    std::vector<lame_global_flags*> states;
    for (int i = 0; i < count; ++i) {
        lame_global_flags* lame = lame_init();
        lame_set_in_samplerate(lame, 44100);
        lame_set_out_samplerate(lame, 44100);
        lame_set_num_channels(lame, 2);
        lame_set_brate(lame, 128);
        lame_set_bWriteVbrTag(lame, 0);
        lame_init_params(lame);
        states.push_back(lame);
    }
    long per = (ResidentKiB() - before) / count;
    for (auto* lame : states) lame_close(lame);
    return per;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Concurrent jobs from null-sink monitors"};
    int jobs = 32;
    double seconds = 60;
    std::string directory = ".", prefix = "vbench";
    app.add_option("--jobs", jobs, "jobs at once")->capture_default_str();
    app.add_option("--seconds", seconds, "seconds of recording")->capture_default_str();
    app.add_option("--dir", directory, "where the files go")->capture_default_str();
    app.add_option("--sink-prefix", prefix, "the sinks are <prefix>1 … <prefix>N, playing tones of 200 + 50 k Hz")
        ->capture_default_str();
    bool trace = false;
    app.add_flag("--trace", trace, "engine trace lines on standard error");
    CLI11_PARSE(app, argc, argv);
    if (trace) SetTraceSink([](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
    mpg123_init();
    SetMessageBoxHandler([](std::string_view text) { std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data()); });

    int count = RecordingDeviceInformationWrapper::CountDevices();
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> devices(static_cast<size_t>(count));
    RecordingDeviceInformationWrapper::EnumrateDevices(devices);
    // Finds a sink's monitor by its displayed name, for example "Monitor of vbench3" for k = 3.
    // The match is exact, so vbench1 is not confused with vbench10.
    auto monitorOf = [&](int k) -> std::shared_ptr<RecordingDeviceInformationWrapper> {
        const std::string wanted = "Monitor of " + prefix + std::to_string(k);
        for (auto& device : devices)
            if (Utf8(device->ToString()) == wanted) return device;
        return nullptr;
    };

    // Measured before rssBefore is read, so that LAME's test states have been opened and closed
    // before the jobs' own memory is counted.
    long lameKiB = LameStateKiB(8);
    long rssBefore = ResidentKiB();
    std::vector<std::unique_ptr<MP3RecordingThreadWrapper>> running;
    std::vector<std::chrono::steady_clock::time_point> started, stopped;
    for (int k = 1; k <= jobs; ++k) {
        auto device = monitorOf(k);
        if (!device) {
            std::fprintf(stderr, "concurrent_jobs: no monitor of %s%d\n", prefix.c_str(), k);
            return 2;
        }
        auto job = std::make_unique<MP3RecordingThreadWrapper>();
        job->set_SaveLocation(Host(directory));
        // All jobs write into the same directory, so each gets a name of its own: job1, job2 and
        // so on.
        job->set_ReservationName(Host("job" + std::to_string(k)));
        job->set_Device(device);
        if (!job->Start(u"%file%")) {
            std::fprintf(stderr, "concurrent_jobs: job %d did not start\n", k);
            return 2;
        }
        // Taken once Start has returned, so the time a job needs to start is not demanded of its
        // file later. The entry for job k is at index k - 1 here, in stopped and in running.
        started.push_back(std::chrono::steady_clock::now());
        running.push_back(std::move(job));
    }
    // Read after the last Start and again before the first Stop, so the CPU figure covers steady
    // recording without the cost of starting or finishing.
    double cpuBefore = ProcessCpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    // Halfway through, while all the jobs are recording, for the resident memory per job.
    long rssRunning = ResidentKiB();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    double cpu = ProcessCpu() - cpuBefore;
    for (auto& job : running) {
        // Jobs stop one after another, so the later ones record longer than the earlier ones. Each
        // gets its own stop time, taken before Stop, and is judged against that rather than
        // against --seconds.
        stopped.push_back(std::chrono::steady_clock::now());
        job->Stop();
    }

    int bad = 0;
    for (int k = 1; k <= jobs; ++k) {
        std::string path = Utf8(running[static_cast<size_t>(k - 1)]->get_CapturingFileName());
        int channels = 0;
        Verdict verdict = Examine(DecodeLeft(path, channels));
        // Job 1 expects 250 Hz and job 32 expects 1800 Hz. The 2 % allowed below is 36 Hz at job
        // 32, less than the 50 Hz between neighbours, so a file holding the next sink's tone
        // fails.
        double expected = 200.0 + 50.0 * k;
        const size_t index = static_cast<size_t>(k - 1);
        double ran = std::chrono::duration<double>(stopped[index] - started[index]).count();
        // Complete: the whole time from Start to Stop, within a block.
        bool ok = !verdict.gap && std::abs(verdict.frequency - expected) < expected * 0.02 &&
                  verdict.seconds > ran - 0.125;
        if (!ok) ++bad;
        std::printf("job %2d: %.2f s of audio in %.2f s from Start to Stop, %.1f Hz (tone %.0f Hz), %s%s\n", k,
                    verdict.seconds, ran, verdict.frequency, expected, verdict.gap ? "GAP " : "", ok ? "ok" : "WRONG");
    }
    // CPU is divided by both time and jobs: 3.84 s used by 32 jobs in 60 s is 3840 / 60 / 32 = 2
    // ms.
    std::printf("%d jobs for %.0f s: %.3f ms CPU per second per job; %ld KiB resident per job while recording, of "
                "which LAME's own state is %ld KiB; %d files wrong\n",
                jobs, seconds, 1000.0 * cpu / seconds / jobs, (rssRunning - rssBefore) / jobs, lameKiB, bad);
    // Wrong files give 1, while a missing monitor or a job that did not start has already returned
    // 2, so a script can tell the cases apart.
    return bad == 0 ? 0 : 1;
}
