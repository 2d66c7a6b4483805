// Splits a fuzzer's input into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VelmoraFuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
    // Bytes up to the next separator byte 0xFF, or to the end.
    std::string Field() {
        std::string field;
        while (size_) {
            uint8_t b = Byte();
            if (b == 0xFF) break;
            field += static_cast<char>(b);
        }
        return field;
    }
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(data_), size_);
        size_ = 0;
        return rest;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace VelmoraFuzz
