/*
 * Converts text by decoding one code point at a time and writing it out in the other encoding.
 * Neither direction reports failure: malformed input turns into U+FFFD and decoding goes on after
 * it. The two functions share no state.
 */
#include "common/utf.h"

#include <cstdint>

namespace VelmoraScheduler {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = 0xFFFD;
        // The top bits of the lead byte give the sequence length: 110 means 2, 1110 means 3, 11110
        // means 4. A stray continuation byte, or 0xF8 and above, gives 0.
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        if (length == 1) {
            code = byte;
        } else if (length > 1 && i + length <= text.size()) {
            uint32_t value = byte & (0x7F >> length);
            bool good = true;
            for (size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) good = false;
                value = (value << 6) | (next & 0x3F);
            }
            // The smallest value each length may carry, indexed by length, so that overlong forms
            // are refused: C0 AF decodes to 0x2F, which is below 0x80.
            static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
            // A refused sequence advances by one byte, not by its claimed length, so a valid
            // character right after a broken lead byte is still read.
            if (good && value >= kMinimum[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
            else
                length = 1;
        } else {
            length = 1;
        }
        i += length;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace VelmoraScheduler
