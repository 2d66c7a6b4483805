/*
 * Picks the advice printed under an error box, by the kind of box and the state of the system at
 * that moment. HintsAfter looks again at what probably failed: it reloads the encoder library,
 * creates a trial file, asks the file system for space or searches for processes holding the
 * device. A probe that finds nothing only shortens the hint or falls back to general wording.
 */
#include "hints.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_holders.h"
#include "encoder_library.h"

namespace VelmoraRec {
namespace {

using VelmoraNative::RecordingEventKind;

std::string ModeName(int32_t mode) {
    constexpr const char* kNames[] = {"stereo", "joint", "dual", "mono"};
    // Mode 1 gives "joint"; a number outside 0 to 3 is shown as it is, so 7 gives "7".
    return mode >= 0 && mode < 4 ? kNames[mode] : std::to_string(mode);
}

}  // namespace

std::string WhyNoFileIn(const std::string& directory) {
    // mkstemp replaces the six X's in place, so afterwards the string names the file to remove.
    // Really creating a file tests permissions, a missing folder and a read-only file system in
    // one go.
    std::string probe = directory + "/.velmora-rec-XXXXXX";
    int descriptor = mkstemp(probe.data());
    if (descriptor < 0) return std::strerror(errno);
    close(descriptor);
    unlink(probe.c_str());
    return {};
}

std::string WhyNoRoomIn(const std::string& directory) {
    struct statvfs info {};
    // An empty answer means no reason is known, not that there is room; callers then leave the
    // reason out.
    if (statvfs(directory.c_str(), &info) != 0) return {};
    if (info.f_flag & ST_RDONLY) return std::strerror(EROFS);
    // f_bavail counts the blocks open to ordinary users, so it can be zero while blocks reserved
    // for root are still free.
    if (info.f_bavail == 0) return std::strerror(ENOSPC);
    return {};
}

std::vector<std::string> HintsAfter(RecordingEventKind kind, const EngineOutput& output, const HintContext& context) {
    const RecordOptions& options = *context.options;
    const bool fromDevice = options.input.kind == InputChoice::Kind::Device;
    switch (kind) {
        case RecordingEventKind::EncoderNotFoundBox:
        case RecordingEventKind::EncoderEntryPointsFailedBox: {
            std::string problem = EncoderLibraryProblem();
            // The second look may succeed although the engine's attempt failed, and the hint still
            // needs a subject.
            if (problem.empty()) problem = "the encoder library could not be used";
            return {problem + "; liblame_enc.so belongs beside libvelmora.so"};
        }
        case RecordingEventKind::EncoderStreamFailedBox:
            return {"the encoder refused " + std::to_string(options.bitRate) + " kbit/s in " +
                    ModeName(options.mode) + " mode; --bitrate and --mode list what it takes"};
        case RecordingEventKind::Mp3FileFailedBox: {
            // The same box stands for two failures. Once recording runs, the file already exists
            // and it is finishing it that failed, so space is checked; before that, it could not
            // be created, so creation is tried.
            if (context.recording) {
                std::string why = WhyNoRoomIn(context.saveLocation);
                return {"the file could not be finished" + (why.empty() ? std::string() : ": " + why) +
                        "; its end may be missing"};
            }
            std::string why = WhyNoFileIn(context.saveLocation);
            return {"no file can be created in " + context.saveLocation +
                    (why.empty() ? std::string() : ": " + why) + "; choose another --dir"};
        }
        case RecordingEventKind::EncodingFailedBox: {
            // The system's reason as the save location shows it now; the
            // engine's event line above gives the one the write met.
            std::string why = WhyNoRoomIn(context.saveLocation);
            return {"writing the file failed" + (why.empty() ? std::string() : ": " + why) + " in " +
                    context.saveLocation + "; free space there or choose another --dir"};
        }
        case RecordingEventKind::CaptureObjectFailedBox: {
            // File and tone input use no capture device, so device advice would mislead.
            if (!fromDevice) return {};
            std::vector<std::string> hints{"no capture device found; try --input tone"};
            if (options.device) hints.push_back("'velmora-rec devices' lists the devices present");
            return hints;
        }
        case RecordingEventKind::CaptureBufferFailedBox:
        case RecordingEventKind::CaptureStartFailedBox: {
            if (!fromDevice) return {};
            std::vector<std::string> hints;
            const std::string failure = output.LastDeviceOpenFailure();
            // With no stored failure the text is empty and "busy" is not found, so the substr
            // below is reached only with a line that starts with "alsa: ". It drops those six
            // characters, and the hint reads "the device is busy (cannot open ...)".
            if (failure.find("busy") != std::string::npos) {
                hints.push_back("the device is busy (" + failure.substr(std::strlen("alsa: ")) + ")");
                // The list may be empty, since other users' processes can hide their descriptors;
                // the general hint below is added in either case.
                for (const std::string& holder : CaptureDeviceHolders()) hints.push_back(holder);
            }
            hints.push_back(kind == RecordingEventKind::CaptureBufferFailedBox
                                ? "the capture device could not be opened; try --input tone"
                                : "the capture device would not start; try --input tone");
            return hints;
        }
        case RecordingEventKind::DeviceLostBox:
            return {"the capture device is gone; silence is recorded in its place until it is back"};
        default:
            return {};
    }
}

}  // namespace VelmoraRec
