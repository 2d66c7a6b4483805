// The line-in back-end: one device, the default one, playing the file or
// the tone the host chose with SetCaptureInput. Each Open starts the input
// from its beginning.
//
// Threads: any thread; the description of the input is fixed at
// construction.
#pragma once

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/capture/capture_input.h"

namespace VelmoraNative {

class LineInBackend final : public CaptureBackend {
public:
    // `input` is LineInFile or LineInTone.
    explicit LineInBackend(CaptureInput input);

    std::string Name() const override { return "line-in"; }
    std::string DefaultDescription() override;
    std::vector<CaptureDeviceEntry> Devices() override { return {}; }
    bool HasDevice(const GUID& id) override { return IsNullGuid(id); }
    // A file whose rate is not the capture rate: DSERR_BADFORMAT (the
    // line-in does not resample); a file that cannot be read: DSERR_NODRIVER.
    HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                 std::unique_ptr<CaptureStream>& stream) override;

private:
    const CaptureInput input_;
};

// Whether the input can be honoured: the file opens as sound, the tone lies
// strictly between 0 Hz and 20 kHz. The reason goes to `why`.
bool LineInUsable(const CaptureInput& input, std::string* why);

}  // namespace VelmoraNative
