#include "capture_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <velmora/host/platform_hooks.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace VelmoraRec {
namespace {

// The line-in input this process chose; the program runs one job.
std::shared_ptr<VelmoraNative::LineInProgress> lineInProgress;

// A stream is opened by us, not by the engine: for a named pipe, opening to
// read would wait for a writer with the stop signals blocked. -1 with
// `error` set when it cannot be opened; `isStream` false for a plain file,
// which the engine opens by its path.
int OpenStream(const std::string& path, bool& isStream, std::string& error) {
    isStream = true;
    if (path == "-") {
        int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (descriptor < 0) error = std::string("cannot read standard input: ") + std::strerror(errno);
        return descriptor;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        isStream = false;
        return -1;
    }
    // Without O_NONBLOCK, opening a pipe waits for its writer.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) error = "cannot open '" + path + "': " + std::strerror(errno);
    return descriptor;
}

}  // namespace

SourceResult ChooseCaptureSource(const InputChoice& input, bool fast, const StopSignals& signals,
                                 std::string& error, int& signal) {
    using VelmoraNative::CaptureInputKind;
    VelmoraNative::CaptureInput choice;
    switch (input.kind) {
        case InputChoice::Kind::Device:
            return SourceResult::Chosen;  // the engine's automatic choice
        case InputChoice::Kind::File: {
            choice.kind = CaptureInputKind::LineInFile;
            choice.path = input.path;
            choice.realTime = !fast;
            choice.raw = input.raw;
            bool isStream = false;
            choice.descriptor = OpenStream(input.path, isStream, error);
            if (isStream && choice.descriptor < 0) return SourceResult::Refused;
            if (isStream) {
                pollfd ready{choice.descriptor, POLLIN, 0};
                if (poll(&ready, 1, 0) == 0)
                    std::fprintf(stderr, "velmora-rec: waiting for a writer on %s (Ctrl-C to give up)\n",
                                 input.path == "-" ? "standard input" : input.path.c_str());
                signal = signals.WaitForInput(choice.descriptor);
                if (signal != 0) {
                    close(choice.descriptor);
                    return SourceResult::Stopped;
                }
                // The engine reads it on its own terms.
                fcntl(choice.descriptor, F_SETFL, fcntl(choice.descriptor, F_GETFL) & ~O_NONBLOCK);
            }
            break;
        }
        case InputChoice::Kind::Tone:
            choice.kind = CaptureInputKind::LineInTone;
            choice.toneHz = input.toneHz;
            break;
    }
    choice.progress = std::make_shared<VelmoraNative::LineInProgress>();
    std::string why;
    if (VelmoraNative::SetCaptureInput(choice, &why)) {
        lineInProgress = choice.progress;
        return SourceResult::Chosen;
    }
    const std::string name = input.path == "-" ? "standard input" : "'" + input.path + "'";
    error = input.kind == InputChoice::Kind::File ? "cannot read the sound file " + name + ": " + why
                                                  : "the test tone is not available: " + why;
    return SourceResult::Refused;
}

bool CaptureSourceEnded() { return lineInProgress && lineInProgress->Finished(); }

}  // namespace VelmoraRec
