// The host's 16-byte identity value. Its standard 16-byte form is the
// device identity's own layout: Data1, Data2 and Data3 little-endian, then
// the eight Data4 bytes. Hosts usually store device choices as text in the
// registry form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

class VELMORA_API HostGuid {
public:
    HostGuid() = default;  // all-zero
    HostGuid(uint32_t data1, uint16_t data2, uint16_t data3, std::span<const uint8_t, 8> data4);
    static HostGuid FromBytes(std::span<const uint8_t, 16> bytes);

    // The standard 16-byte form.
    std::array<uint8_t, 16> ToByteArray() const { return bytes_; }

    uint32_t Data1() const;
    uint16_t Data2() const;
    uint16_t Data3() const;
    std::array<uint8_t, 8> Data4() const;

    bool IsEmpty() const { return *this == HostGuid(); }

    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower-case hexadecimal.
    std::string ToString() const;
    // Reads the registry form (braces optional, either case); nothing for
    // any other text.
    static std::optional<HostGuid> Parse(std::string_view text);

    friend bool operator==(const HostGuid&, const HostGuid&) = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace VelmoraNative
