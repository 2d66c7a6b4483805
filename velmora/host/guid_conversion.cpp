#include "velmora/host/guid_conversion.h"

#include <cstring>
#include <span>

namespace VelmoraNative {

HostGuid ToHostGuid(const GUID& guid) {
    return HostGuid(guid.Data1, guid.Data2, guid.Data3, std::span<const uint8_t, 8>(guid.Data4, 8));
}

GUID ToGuid(const HostGuid& guid) {
    // The standard form is the identity's own layout: copied byte by byte.
    auto bytes = guid.ToByteArray();
    GUID id;
    static_assert(sizeof id == bytes.size());
    std::memcpy(&id, bytes.data(), sizeof id);
    return id;
}

}  // namespace VelmoraNative
