#include "velmora/platform/capture/capture_input.h"

#include <mutex>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// A back-end with no devices: what the machine offers when no sound server
// answers and no sound card layer is available.
class NoCaptureBackend final : public CaptureBackend {
public:
    std::string Name() const override { return "none"; }
    std::string DefaultDescription() override { return {}; }
    std::vector<CaptureDeviceEntry> Devices() override { return {}; }
    bool HasDevice(const GUID&) override { return false; }
    HRESULT Open(const GUID&, const CaptureFormat&, size_t, std::unique_ptr<CaptureStream>&) override {
        return DSERR_NODRIVER;
    }
};

std::mutex choiceMutex;
CaptureInput currentInput;                       // guarded by choiceMutex
std::shared_ptr<CaptureBackend> explicitBackend;  // guarded by choiceMutex

}  // namespace

bool SetCaptureInput(const CaptureInput& input) {
    std::lock_guard lock(choiceMutex);
    currentInput = input;
    return true;
}

CaptureInput CurrentCaptureInput() {
    std::lock_guard lock(choiceMutex);
    return currentInput;
}

void SetCaptureBackend(std::shared_ptr<CaptureBackend> backend) {
    std::lock_guard lock(choiceMutex);
    explicitBackend = std::move(backend);
}

std::shared_ptr<CaptureBackend> ChooseCaptureBackend() {
    CaptureInput input;
    {
        std::lock_guard lock(choiceMutex);
        if (explicitBackend) return explicitBackend;
        input = currentInput;
    }
    TraceLine("capture: no capture back-end available");
    return std::make_shared<NoCaptureBackend>();
}

}  // namespace VelmoraNative
