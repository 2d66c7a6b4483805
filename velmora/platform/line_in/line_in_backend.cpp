/*
 * Checks and opens the chosen line-in input, then turns it into a capture stream. PrepareLineIn
 * opens a file early and parks it in one process-wide slot guarded by a mutex; Open takes it from
 * there, or opens the path again when the slot is empty. A tone skips the slot and is generated in
 * Open. Either source ends up owned by a LineInStream, with a resampler in between when a file's
 * rate differs from the capture's.
 */
#include "velmora/platform/line_in/line_in_backend.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "velmora/platform/line_in/line_in_stream.h"
#include "velmora/platform/line_in/sound_source.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// The file opened when it was chosen, until the first Open plays it.
std::mutex preparedMutex;
std::unique_ptr<SoundSource> prepared;  // guarded by preparedMutex

std::unique_ptr<SoundSource> TakePrepared() {
    std::lock_guard lock(preparedMutex);
    // Moving out leaves the slot null, so a prepared source is played by one Open at most.
    return std::move(prepared);
}

void KeepPrepared(std::unique_ptr<SoundSource> source) {
    // Declared before the lock so that it is destroyed after the unlock: closing the old source,
    // which may join a relay thread, does not hold the mutex.
    std::unique_ptr<SoundSource> previous;
    std::lock_guard lock(preparedMutex);
    previous = std::move(prepared);
    prepared = std::move(source);
}

}  // namespace

LineInBackend::LineInBackend(CaptureInput input) : input_(std::move(input)) {}

std::string LineInBackend::DefaultDescription() {
    if (input_.kind == CaptureInputKind::LineInTone) {
        // %g drops trailing zeros, so 440.0 reads "Line-in: 440 Hz tone".
        char text[64];
        std::snprintf(text, sizeof text, "Line-in: %g Hz tone", input_.toneHz);
        return text;
    }
    // The path is already in the ANSI code page, and so is its last part.
    return "Line-in: " + std::filesystem::path(input_.path).filename().string();
}

HRESULT LineInBackend::Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                            std::unique_ptr<CaptureStream>& stream) {
    if (!IsNullGuid(id)) return DSERR_NODRIVER;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return DSERR_BADFORMAT;
    // LineInStream divides by the sample rate when it paces itself, so zero has to be refused
    // here.
    if (format.channels < 1 || format.channels > 2 || format.sampleRate == 0) return DSERR_BADFORMAT;
    std::unique_ptr<SoundSource> source;
    if (input_.kind == CaptureInputKind::LineInTone) {
        source = MakeTone(input_.toneHz, format.sampleRate, format.channels);
    } else {
        source = TakePrepared();
        // This text survives only for a descriptor whose prepared source is gone: the first
        // opening took the descriptor over, so it cannot be opened again. For a path,
        // OpenSoundFile supplies the reason.
        std::string error = "the stream was played already";
        if (!source && input_.descriptor < 0) source = OpenSoundFile(input_, &error);
        if (!source) {
            if (TraceListening()) TraceLine("line-in: cannot read " + input_.path + ": " + error);
            return DSERR_NODRIVER;
        }
        // Only files can differ here, since a tone is generated at the capture rate.
        if (source->SampleRate() != format.sampleRate) {
            if (TraceListening())
                TraceLine("line-in: resampling the file from {0} Hz to the capture's {1} Hz",
                          {source->SampleRate(), format.sampleRate});
            source = Resample(std::move(source), format.sampleRate, &error);
            if (!source) {
                if (TraceListening()) TraceLine("line-in: cannot resample: " + error);
                return DSERR_BADFORMAT;
            }
        }
    }
    stream = std::make_unique<LineInStream>(std::move(source), format, periodBytes, input_.realTime, input_.progress);
    return S_OK;
}

bool PrepareLineIn(const CaptureInput& input, std::string* why) {
    if (input.kind == CaptureInputKind::LineInTone) {
        // Choosing a tone releases the parked file even when the frequency is then refused.
        ForgetPreparedLineIn();
        if (std::isfinite(input.toneHz) && input.toneHz > 0 && input.toneHz < 20000) return true;
        if (why) *why = "the tone's frequency is out of range";
        return false;
    }
    auto source = OpenSoundFile(input, why);
    if (!source) return false;
    KeepPrepared(std::move(source));
    return true;
}

void ForgetPreparedLineIn() { KeepPrepared(nullptr); }

}  // namespace VelmoraNative
