// The line-in back-end: one device, the default one, playing the file or
// the tone the host chose with SetCaptureInput. A file is opened once, when
// it is chosen; the first Open plays that opening, and each later Open of a
// file by its path starts it again from its beginning (a stream cannot be
// played twice).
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
    // A file at another rate is resampled to the capture rate, its channels
    // mixed or duplicated; a file that cannot be read (or a stream already
    // played): DSERR_NODRIVER.
    HRESULT Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                 std::unique_ptr<CaptureStream>& stream) override;

private:
    const CaptureInput input_;
};

// Whether the input can be honoured: the file opens as sound (it is kept
// open for the first Open), the tone lies strictly between 0 Hz and 20 kHz.
// The reason goes to `why`.
bool PrepareLineIn(const CaptureInput& input, std::string* why);
// Another input was chosen: the file kept open is closed.
void ForgetPreparedLineIn();

}  // namespace VelmoraNative
