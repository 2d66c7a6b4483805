#include "velmora/platform/alsa/alsa_backend.h"

#include <cerrno>
#include <optional>

#include "velmora/platform/alsa/alsa_devices.h"
#include "velmora/platform/alsa/alsa_pcm.h"
#include "velmora/platform/alsa/alsa_setup.h"
#include "velmora/platform/alsa/alsa_stream.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

HRESULT OpenStatus(int error) {
    switch (error) {
    case -EBUSY:
    case -EAGAIN:
        return DSERR_ALLOCATED;
    default:
        // No such PCM, no card behind it, a server that does not answer:
        // for the caller the device is not there.
        return DSERR_NODRIVER;
    }
}

}  // namespace

AlsaCaptureBackend::AlsaCaptureBackend(std::shared_ptr<AlsaApi> api) : api_(std::move(api)) {}

// Hints are UTF-8; the engine's strings are in the ANSI code page.
std::string AlsaCaptureBackend::DefaultDescription() {
    return Utf8ToAnsi(DefaultPcmDescription(api_->PcmHints()));
}

std::vector<CaptureDeviceEntry> AlsaCaptureBackend::Devices() {
    std::vector<CaptureDeviceEntry> entries;
    for (const auto& device : CaptureDevices(api_->PcmHints())) entries.push_back({device.id, Utf8ToAnsi(device.description), device.name});
    return entries;
}

bool AlsaCaptureBackend::HasDevice(const GUID& id) {
    if (IsNullGuid(id)) return true;  // `default` always exists; opening it says whether it works
    for (const auto& device : CaptureDevices(api_->PcmHints()))
        if (device.id == id) return true;
    return false;
}

HRESULT AlsaCaptureBackend::Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                                 std::unique_ptr<CaptureStream>& stream) {
    std::optional<std::string> name;
    if (IsNullGuid(id)) {
        name = "default";
    } else {
        for (const auto& device : CaptureDevices(api_->PcmHints()))
            if (device.id == id) name = device.name;
    }
    if (!name) return DSERR_NODRIVER;
    const uint32_t bytesPerFrame = format.BytesPerFrame();
    if (bytesPerFrame == 0 || format.sampleRate == 0) return DSERR_BADFORMAT;

    snd_pcm_t* raw = nullptr;
    // Non-blocking, so a device another process holds answers -EBUSY at once
    // instead of making us wait; the capture thread polls anyway.
    int error = api_->Open(&raw, name->c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0 || !raw) {
        if (TraceListening()) TraceLine("alsa: cannot open " + *name + ": " + snd_strerror(error));
        return OpenStatus(error);
    }
    AlsaPcm pcm(api_, raw);

    snd_pcm_uframes_t readFrames = std::max<size_t>(periodBytes / bytesPerFrame, 1);
    AlsaLayout layout;
    HRESULT configured = ConfigureCapture(*api_, pcm.get(), format, readFrames, layout);
    if (FAILED(configured)) return configured;
    if (TraceListening()) TraceLine("alsa: capturing from " + *name);
    return AlsaCaptureStream::Create(std::move(pcm), format, layout, readFrames, stream);
}

}  // namespace VelmoraNative
