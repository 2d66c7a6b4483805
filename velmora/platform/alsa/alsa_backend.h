// The ALSA back-end: captures from ALSA's `default` PCM (which a sound
// server often routes to itself) or from any PCM its hints list for input.
// Identities are DeviceIdentity("alsa:<PCM name>").
//
// Threads: any thread. Nothing is cached: every call reads the hints anew,
// so a device plugged in later is seen.
#pragma once

#include <memory>

#include "velmora/platform/alsa/alsa_api.h"
#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

class AlsaCaptureBackend final : public CaptureBackend {
public:
    explicit AlsaCaptureBackend(std::shared_ptr<AlsaApi> api = RealAlsaApi());

    std::string Name() const override { return "alsa"; }
    std::string DefaultDescription() override;
    std::vector<CaptureDeviceEntry> Devices() override;
    bool HasDevice(const GUID& id) override;
    // Busy: DSERR_ALLOCATED (found at once: the PCM is opened non-blocking);
    // no such PCM: DSERR_NODRIVER; a format the PCM cannot give: DSERR_BADFORMAT.
    HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                 std::unique_ptr<CaptureStream>& stream) override;

private:
    std::shared_ptr<AlsaApi> api_;
};

}  // namespace VelmoraNative
