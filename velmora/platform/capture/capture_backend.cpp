/*
 * Tests presence against a fresh Devices() listing; the null identity passes without one being
 * made.
 */
#include "velmora/platform/capture/capture_backend.h"

namespace VelmoraNative {

bool CaptureBackend::HasDevice(const GUID& id) {
    if (IsNullGuid(id)) return true;
    for (const auto& device : Devices())
        if (device.id == id) return true;
    return false;
}

}  // namespace VelmoraNative
