// Stable identities of capture devices. A device's identity is the
// name-based (version 5) UUID of its canonical name — "alsa:<PCM name>" or
// "pulse:<source name>" — in a namespace of Velmora's own, so it stays the
// same across restarts, reboots and processes for as long as the name does.
//
// The UUID's 16 bytes (in its text order) go into the GUID as Data1, Data2
// and Data3 read big-endian from bytes 0-3, 4-5 and 6-7, and Data4 = bytes
// 8-15: the registry form of the identity then reads as the UUID's text.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "velmora/platform/types.h"

namespace VelmoraNative {

GUID DeviceIdentity(std::string_view canonicalName);

// The mapping between a UUID's bytes and the GUID layout, both ways.
GUID GuidFromUuidBytes(std::span<const uint8_t, 16> uuid);
std::array<uint8_t, 16> UuidBytesFromGuid(const GUID& id);

}  // namespace VelmoraNative
