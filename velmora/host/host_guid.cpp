/*
 * Holds a GUID as 16 bytes, with the first three groups little-endian and the last eight bytes in
 * plain order, and converts it to and from numbers and text. The constructor and the accessors
 * shift bytes explicitly, so the layout does not depend on the machine's byte order. Parse reads
 * text order and passes through the constructor, which does the reordering.
 */
#include "velmora/host/host_guid.h"

#include <cstdio>

namespace VelmoraNative {

HostGuid::HostGuid(uint32_t data1, uint16_t data2, uint16_t data3, std::span<const uint8_t, 8> data4) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<uint8_t>(data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes_[4 + i] = static_cast<uint8_t>(data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes_[6 + i] = static_cast<uint8_t>(data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes_[8 + i] = data4[i];
}

HostGuid HostGuid::FromBytes(std::span<const uint8_t, 16> bytes) {
    HostGuid guid;
    for (int i = 0; i < 16; ++i) guid.bytes_[i] = bytes[i];
    return guid;
}

uint32_t HostGuid::Data1() const {
    // The top byte is widened to unsigned first; as an int, a value of 0x80 or more would shift
    // into the sign bit.
    return bytes_[0] | (bytes_[1] << 8) | (bytes_[2] << 16) | (static_cast<uint32_t>(bytes_[3]) << 24);
}
uint16_t HostGuid::Data2() const { return static_cast<uint16_t>(bytes_[4] | (bytes_[5] << 8)); }
uint16_t HostGuid::Data3() const { return static_cast<uint16_t>(bytes_[6] | (bytes_[7] << 8)); }

std::array<uint8_t, 8> HostGuid::Data4() const {
    std::array<uint8_t, 8> data4{};
    for (int i = 0; i < 8; ++i) data4[i] = bytes_[8 + i];
    return data4;
}

std::string HostGuid::ToString() const {
    // 38 characters with braces and hyphens, plus the terminating null.
    char text[39];
    auto d4 = Data4();
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", Data1(), Data2(), Data3(),
                  d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
    return text;
}

// Takes 36 characters, or 38 with both braces, in either letter case; anything else gives nullopt.
// ToString returns the same identity in lower case with braces.
std::optional<HostGuid> HostGuid::Parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Digits in text order: big-endian per group, as the registry form reads.
    uint8_t digits[16];
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each group has an even number of digits, so i + 1 stays inside the text, and a hyphen
        // out of place fails as a digit. The 32 digits fill the 16 bytes exactly.
        int high = hex(text[i]), low = hex(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digits[out++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    // "0a0b0c0d" becomes 0x0a0b0c0d here, and the constructor stores it as 0d 0c 0b 0a.
    uint32_t data1 = (uint32_t{digits[0]} << 24) | (digits[1] << 16) | (digits[2] << 8) | digits[3];
    uint16_t data2 = static_cast<uint16_t>(digits[4] << 8 | digits[5]);
    uint16_t data3 = static_cast<uint16_t>(digits[6] << 8 | digits[7]);
    return HostGuid(data1, data2, data3, std::span<const uint8_t, 8>(digits + 8, 8));
}

}  // namespace VelmoraNative
