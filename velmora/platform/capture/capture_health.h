// What a capture buffer tells its owner about the device behind it: the
// device was lost or stopped delivering, it is back, audio was destroyed by
// an overrun, and how much silence stands in for what could not be
// captured. The capture goes on through all of it; the owner decides whom
// to tell.
#pragma once

#include <cstdint>
#include <string>

#include "velmora/platform/dsound.h"

namespace VelmoraNative {

enum class CaptureHealthKind {
    DeviceLost,       // the device went away (removed, its server gone, capture failed)
    DeviceStalled,    // no frame for the stall limit while capturing
    DeviceRecovered,  // the same device delivers again; `seconds` of silence stood in for it
    SilenceAtStop,    // stopped while lost: `seconds` of silence stood in up to the stop
    OverrunLoss,      // `bytes` destroyed by an overrun, replaced by as much silence
};

struct CaptureHealthEvent {
    CaptureHealthKind kind;
    bool stall = false;   // DeviceRecovered, SilenceAtStop: the interruption was a stall
    double seconds = 0;   // silence inserted for the interruption
    uint64_t bytes = 0;   // OverrunLoss
    std::string cause;    // for people, from the back-end
};

// Called on the capture's own thread (the watch), or on the thread that
// stops the capture; one call at a time. May block briefly (a box).
class CaptureHealthListener {
public:
    virtual ~CaptureHealthListener() = default;
    virtual void OnCaptureHealth(const CaptureHealthEvent& event) = 0;
};

// Sets who hears about the buffer's device (null: nobody). Before Start;
// the listener must outlive the capture (until Stop or the last Release).
// DSERR_INVALIDPARAM for a buffer that is not one of ours.
HRESULT SetCaptureHealthListener(IDirectSoundCaptureBuffer* buffer, CaptureHealthListener* listener);

}  // namespace VelmoraNative
