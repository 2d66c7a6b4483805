#include "record_command.h"

#include <unistd.h>

#include <velmora/host/mp3_recording_thread_wrapper.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "capture_source.h"
#include "device_choice.h"
#include "engine_output.h"
#include "hints.h"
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

// The save location made ready before the engine starts: created if
// missing, and one we can write to. Empty with `error` set otherwise.
std::string PrepareSaveLocation(const std::string& dir, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(dir, failure);
    std::error_code ignored;
    std::string path = std::filesystem::absolute(dir, ignored).lexically_normal().string();
    // The engine puts a separator between the location and the name.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (failure) {
        error = "cannot create the save location " + path + ": " + failure.message();
        return {};
    }
    if (!std::filesystem::is_directory(path, ignored)) {
        error = "the save location " + path + " is not a folder";
        return {};
    }
    if (std::string why = WhyNoFileIn(path); !why.empty()) {
        error = "cannot write to the save location " + path + ": " + why;
        return {};
    }
    return path == "/" ? std::string() : path;
}

void ConfigureJob(VelmoraNative::MP3RecordingThreadWrapper& job, const RecordOptions& options,
                  const std::string& saveLocation, const std::optional<VelmoraNative::HostGuid>& device) {
    job.set_ReservationName(LocaleToHost(options.name));
    job.set_SaveLocation(LocaleToHost(saveLocation));
    job.set_BitRate(options.bitRate);
    job.set_Mode(options.mode);
    job.set_isNightProgram(options.night);
    if (device) {
        // A handle holding the identity itself: one not present then fails
        // the start instead of falling back to the default device.
        auto handle = std::make_shared<VelmoraNative::RecordingDeviceInformationWrapper>();
        handle->set_Guid(*device);
        handle->set_Device(*device);  // its description, when present
        job.set_Device(std::move(handle));
    }
}

uintmax_t FileBytes(const std::string& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Until the length is reached, the input has ended or a stop signal came
// (its number), redrawing the status line meanwhile.
int WaitForEnd(const RecordOptions& options, const StopSignals& signals, const std::string& path) {
    StatusLine status;
    const bool fromFile = options.input.kind == InputChoice::Kind::File;
    const Clock::duration step = fromFile ? Clock::duration(kInputEndPoll) : Clock::duration(kRedrawInterval);
    const auto started = Clock::now();
    // Within what the clock holds: --seconds is at most kLongestSeconds.
    const auto length =
        options.seconds ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.seconds))
                        : Clock::duration::max();
    auto nextRedraw = started;
    while (true) {
        const auto now = Clock::now();
        const auto elapsed = now - started;
        if (elapsed >= length || (fromFile && CaptureSourceEnded())) return 0;
        if (now >= nextRedraw) {
            status.Show(std::chrono::duration<double>(elapsed).count(), FileBytes(path), options.seconds);
            nextRedraw = now + kRedrawInterval;
        }
        if (int signal = signals.Wait(std::min(step, length - elapsed)); signal != 0) return signal;
    }
}

enum class LateEnd { Completed, Failed, GivenUp };

// Until the engine's writer, which holds the end of the file after Stop (the
// disk did not take it in time), has finished it, or a stop signal says to
// give up (its number in `signal`). No time limit: the user decides.
LateEnd WaitForTheDisk(const EngineOutput& output, const StopSignals& signals, uint64_t job, int& signal) {
    // Signals that came while Stop waited were promised to be ignored.
    while (signals.Wait(std::chrono::nanoseconds::zero()) != 0) {
    }
    Tell("waiting for the disk to take the end of the recording (Ctrl-C again to give up)");
    while (true) {
        if (const auto kind = output.LateEnd(job))
            return *kind == VelmoraNative::RecordingEventKind::FileCompletedLate ? LateEnd::Completed : LateEnd::Failed;
        // Without a descriptor to wake on, look again now and then.
        signal = output.LateEndDescriptor() >= 0 ? signals.WaitForInput(output.LateEndDescriptor())
                                                 : signals.Wait(kInputEndPoll);
        if (signal != 0) return LateEnd::GivenUp;
        output.ClearLateEndDescriptor();
    }
}

bool Incomplete(const VelmoraNative::RecordingAccount& account) {
    return account.secondsSilenceInserted > 0 || account.bytesLostToOverruns > 0 || account.writeFailures > 0 ||
           account.framesDropped > 0 || !account.fileComplete;
}

}  // namespace

int Record(const RecordOptions& options) {
    // First of all, so that every thread the engine starts has them blocked.
    StopSignals signals;

    std::string error;
    const std::string location = PrepareSaveLocation(options.dir, error);
    if (!error.empty()) return UsageError(error + "; --dir must name a folder that can be written to");
    std::optional<VelmoraNative::HostGuid> device;
    if (options.device) {
        device = ChooseDevice(*options.device, error);
        if (!device) return UsageError(error);
    }

    HintContext context;
    context.options = &options;
    context.saveLocation = location.empty() ? "/" : location;
    EngineOutput output({[&context](VelmoraNative::RecordingEventKind kind, const EngineOutput& engineOutput) {
                             return HintsAfter(kind, engineOutput, context);
                         },
                         options.trace});

    int signal = 0;
    switch (ChooseCaptureSource(options.input, options.fast, signals, error, signal)) {
        case SourceResult::Chosen:
            break;
        case SourceResult::Refused:
            Tell(error);
            return kExitNotStarted;
        case SourceResult::Stopped:
            Tell(std::string("stopped by ") + SignalName(signal) + " before the input's writer began; nothing recorded");
            return kExitNotStarted;
    }

    VelmoraNative::MP3RecordingThreadWrapper job;
    ConfigureJob(job, options, location, device);
    if (!job.Start(LocaleToHost(options.fileTemplate))) return kExitNotStarted;
    context.recording = true;
    // The engine's own bytes: the path names the file on disk exactly.
    const std::string path = HostToLocale(job.get_CapturingFileName());
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    if (int stopSignal = WaitForEnd(options, signals, path); stopSignal != 0)
        Tell(std::string("stopping on ") + SignalName(stopSignal) + "; a second signal is ignored");
    job.Stop();
    VelmoraNative::RecordingAccount account = job.get_LastRunAccount();
    bool completedLate = false;
    if (account.fileStillWriting) {
        int giveUpSignal = 0;
        switch (WaitForTheDisk(output, signals, job.get_JobId(), giveUpSignal)) {
            case LateEnd::Completed:
                completedLate = true;
                account.fileComplete = true;  // the disk took the rest: only delayed
                break;
            case LateEnd::Failed:
                break;
            case LateEnd::GivenUp:
                Tell(std::string("giving up on ") + SignalName(giveUpSignal) +
                     ": the end of the recording is not in the file, which is not complete");
                for (const std::string& line : SummaryLines(FileBytes(path), options.bitRate, path, account))
                    Tell(line);
                // The engine's writer is still inside a call the disk has
                // not answered: nothing may wait for it (no destructor, no
                // exit handler), and the process ends when the kernel lets
                // that thread go.
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(kExitIncomplete);
        }
    }
    for (const std::string& line : SummaryLines(FileBytes(path), options.bitRate, path, account)) Tell(line);
    const bool unclean = Incomplete(account) || output.RunWasUnclean(completedLate);
    if (unclean && !Incomplete(account)) Tell("not a clean recording: the engine reported trouble while recording (above)");
    return unclean ? kExitIncomplete : kExitRecorded;
}

}  // namespace VelmoraRec
