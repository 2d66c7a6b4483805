// Which back-end made each identity seen so far, and the device's system
// name: filled by listings and by lookups that ask each back-end. Identities
// are hashes of "<kind>:<name>", so they cannot be read back; this is how an
// identity finds its way home.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>

#include "velmora/platform/types.h"

namespace VelmoraNative {

struct DeviceRoute {
    std::string backend;     // a row name of the back-end table
    std::string systemName;  // as the back-end spells it
};

void RememberRoute(const GUID& id, DeviceRoute route);
std::optional<DeviceRoute> FindRoute(const GUID& id);

}  // namespace VelmoraNative
