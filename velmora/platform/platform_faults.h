// Test seam: makes platform services fail on request, so that the engine's
// handling of each failure can be exercised. Not for production use.
#pragma once

namespace VelmoraNative::PlatformFaults {

// FileWrite and FileClose fail with EIO, FileClose after closing the file.
enum class Service { CreateEvent, BeginThread, FileWrite, FileClose, Count };

// The next `times` calls of the service fail (negative: every call).
void FailNext(Service service, int times = 1);
void ClearAll();

// Used by the platform itself: true when this call must fail.
bool ShouldFail(Service service);

}  // namespace VelmoraNative::PlatformFaults
