// Fixed-width stand-ins for the handful of system types the engine is written
// against: device identities, statuses and kernel-object handles.
#pragma once

#include <cstdint>
#include <cstring>

namespace VelmoraNative {

// A device identity in its in-memory layout: Data1..Data3 little-endian on
// every platform we build for, then eight bytes in order.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

inline constexpr GUID GUID_NULL{};

inline bool IsNullGuid(const GUID& g) { return g == GUID_NULL; }

// COM-style status: negative is failure.
using HRESULT = int32_t;

inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// An opaque kernel object: an event or a thread (see events.h, threads.h).
struct KernelObject;
using HANDLE = KernelObject*;

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

}  // namespace VelmoraNative
