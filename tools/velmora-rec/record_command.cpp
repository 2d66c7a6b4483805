#include "record_command.h"

#include <velmora/host/mp3_recording_thread_wrapper.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "capture_source.h"
#include "engine_output.h"
#include "status_line.h"
#include "stop_signals.h"
#include "text_conversion.h"

namespace VelmoraRec {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(500);
// How soon the end of an input file is noticed; a device or tone input only
// wakes to redraw.
constexpr auto kInputEndPoll = std::chrono::milliseconds(50);

void Tell(const std::string& text) { std::fprintf(stderr, "velmora-rec: %s\n", text.c_str()); }

struct SaveLocation {
    std::string path;  // absolute, without a trailing separator
    std::error_code createError;
};

// Created if missing; a failure is left for the engine to report, as it
// would for a folder it cannot write to.
SaveLocation PrepareSaveLocation(const std::string& dir) {
    SaveLocation location;
    std::filesystem::create_directories(dir, location.createError);
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(dir, ignored).lexically_normal();
    location.path = absolute.string();
    // The engine puts a separator between the location and the name.
    while (!location.path.empty() && location.path.back() == '/') location.path.pop_back();
    return location;
}

std::map<std::string, std::string, std::less<>> Hints(const RecordOptions& options) {
    std::map<std::string, std::string, std::less<>> hints;
    hints.emplace(kEncoderMissingBox, "hint: liblame_enc.so belongs beside libvelmora.so");
    if (options.input.kind != InputChoice::Kind::Device) return hints;
    std::string missing = "hint: no capture device found; try --input tone";
    if (options.device) missing += "\nhint: 'velmora-rec devices' lists the devices present";
    hints.emplace(kCaptureObjectBox, missing);
    hints.emplace(kCaptureBufferBox, "hint: the capture device could not be opened; try --input tone");
    return hints;
}

void ConfigureJob(VelmoraNative::MP3RecordingThreadWrapper& job, const RecordOptions& options,
                  const std::string& saveLocation) {
    job.set_ReservationName(Utf8ToHost(options.name));
    job.set_SaveLocation(Utf8ToHost(saveLocation));
    job.set_BitRate(options.bitRate);
    job.set_Mode(options.mode);
    job.set_isNightProgram(options.night);
    if (options.device) {
        // A handle holding the identity itself: one not present then fails
        // the start instead of falling back to the default device.
        auto device = std::make_shared<VelmoraNative::RecordingDeviceInformationWrapper>();
        device->set_Guid(*options.device);
        device->set_Device(*options.device);  // its description, when present
        job.set_Device(std::move(device));
    }
}

uintmax_t FileBytes(const std::string& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Until the length is reached, the input file has ended or a stop signal
// came, redrawing the status line meanwhile.
void WaitForEnd(const RecordOptions& options, const StopSignals& signals, const std::string& path) {
    StatusLine status;
    const bool fromFile = options.input.kind == InputChoice::Kind::File;
    const Clock::duration step = fromFile ? Clock::duration(kInputEndPoll) : Clock::duration(kRedrawInterval);
    const auto started = Clock::now();
    const auto length =
        options.seconds ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.seconds))
                        : Clock::duration::max();
    auto nextRedraw = started;
    while (true) {
        const auto now = Clock::now();
        const auto elapsed = now - started;
        if (elapsed >= length || (fromFile && CaptureSourceEnded())) return;
        if (now >= nextRedraw) {
            status.Show(std::chrono::duration<double>(elapsed).count(), FileBytes(path), options.seconds);
            nextRedraw = now + kRedrawInterval;
        }
        if (signals.Wait(std::min(step, length - elapsed)) != 0) return;
    }
}

}  // namespace

int Record(const RecordOptions& options) {
    // First of all, so that every thread the engine starts has them blocked.
    StopSignals signals;
    EngineOutput output({Hints(options), options.trace});

    std::string inputError;
    if (!ChooseCaptureSource(options.input, options.fast, inputError)) {
        Tell(inputError);
        return kExitNotStarted;
    }
    SaveLocation location = PrepareSaveLocation(options.dir);

    VelmoraNative::MP3RecordingThreadWrapper job;
    ConfigureJob(job, options, location.path);
    if (!job.Start(Utf8ToHost(options.fileTemplate))) {
        if (location.createError)
            Tell("hint: cannot create the save location " + location.path + ": " + location.createError.message());
        return kExitNotStarted;
    }
    const std::string path = HostToUtf8(job.get_CapturingFileName());
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    WaitForEnd(options, signals, path);
    job.Stop();
    Tell(Summary(FileBytes(path), options.bitRate, path));
    return 0;
}

}  // namespace VelmoraRec
