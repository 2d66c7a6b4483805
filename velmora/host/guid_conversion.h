// The device identity (the platform's GUID) as the host's value and back.
// Both have the same 16-byte layout: Data1, Data2 and Data3 little-endian,
// then the eight Data4 bytes. Internal to the library.
#pragma once

#include "velmora/host/host_guid.h"
#include "velmora/platform/types.h"

namespace VelmoraNative {

HostGuid ToHostGuid(const GUID& guid);
GUID ToGuid(const HostGuid& guid);

}  // namespace VelmoraNative
