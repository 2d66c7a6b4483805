// The PulseAudio back-end (PipeWire serves it too, through pipewire-pulse):
// records the server's default source or any source it lists, monitors of
// sinks included. Identities are DeviceIdentity("pulse:<source name>").
//
// Threads: any thread. Every call goes through the process's shared link
// (pulse_link.h), made again when the server has come back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/pulse/pulse_sources.h"

namespace VelmoraNative {

// True when the server answers within `limit`, on a connection of its own
// (not the shared link, not remembered); otherwise the reason goes to `why`.
// Never starts a server.
bool PulseServerAnswers(const std::string& server, std::chrono::milliseconds limit, std::string* why = nullptr);

class PulseCaptureBackend final : public CaptureBackend {
public:
    // `server`: a server address in libpulse's form ("unix:/path/native");
    // empty for the one the environment names.
    explicit PulseCaptureBackend(std::string server = {});

    std::string Name() const override { return "pulse"; }
    std::string DefaultDescription() override;
    std::vector<CaptureDeviceEntry> Devices() override;
    // The null identity (the default source) is there while a server answers.
    bool HasDevice(const GUID& id) override;
    HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                 std::unique_ptr<CaptureStream>& stream) override;
    HRESULT Reopen(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                   std::unique_ptr<CaptureStream>& stream, const std::atomic<bool>& cancel) override;

private:
    HRESULT OpenOn(std::shared_ptr<PulseLink> link, const GUID& id, const CaptureFormat& format, size_t periodBytes,
                   std::unique_ptr<CaptureStream>& stream);
    std::optional<std::vector<PulseSource>> Sources();

    const std::string server_;
};

}  // namespace VelmoraNative
