#include "velmora/platform/capture/device_identity.h"

#include <uuid/uuid.h>

#include <string>

namespace VelmoraNative {
namespace {

// Velmora's namespace for device names; generated once, never to change:
// every stored device choice depends on it.
constexpr uuid_t kDeviceNamespace = {0xec, 0x7a, 0x31, 0x82, 0x49, 0x4b, 0x42, 0x1c,
                                     0xbf, 0xe9, 0x06, 0xab, 0xc3, 0xce, 0x0d, 0x06};

}  // namespace

GUID GuidFromUuidBytes(std::span<const uint8_t, 16> u) {
    GUID id{};
    id.Data1 = (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
    id.Data2 = static_cast<uint16_t>(u[4] << 8 | u[5]);
    id.Data3 = static_cast<uint16_t>(u[6] << 8 | u[7]);
    for (int i = 0; i < 8; ++i) id.Data4[i] = u[8 + i];
    return id;
}

std::array<uint8_t, 16> UuidBytesFromGuid(const GUID& id) {
    std::array<uint8_t, 16> u{};
    for (int i = 0; i < 4; ++i) u[i] = static_cast<uint8_t>(id.Data1 >> (24 - 8 * i));
    u[4] = static_cast<uint8_t>(id.Data2 >> 8);
    u[5] = static_cast<uint8_t>(id.Data2);
    u[6] = static_cast<uint8_t>(id.Data3 >> 8);
    u[7] = static_cast<uint8_t>(id.Data3);
    for (int i = 0; i < 8; ++i) u[8 + i] = id.Data4[i];
    return u;
}

GUID DeviceIdentity(std::string_view canonicalName) {
    uuid_t out;
    // uuid_generate_sha1 hashes exactly `len` bytes; no terminator needed.
    uuid_generate_sha1(out, kDeviceNamespace, canonicalName.data(), canonicalName.size());
    return GuidFromUuidBytes(std::span<const uint8_t, 16>(out, 16));
}

}  // namespace VelmoraNative
