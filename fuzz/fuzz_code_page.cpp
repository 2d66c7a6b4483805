// Code page conversions on arbitrary bytes and characters: no crash, and
// decoding what was encoded from decoded text gives that text again.
#include <cstdlib>

#include "fuzz_input.h"
#include "velmora/platform/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VelmoraNative;
    VelmoraFuzz::FuzzInput input(data, size);
    static const char* const kCodePages[] = {"UTF-8", "CP932", "ISO-8859-1", "CP1252"};
    SetAnsiCodePage(kCodePages[input.Byte() % 4]);
    const std::string bytes = input.Rest();

    const std::u32string text = AnsiToUnicode(bytes);
    const std::string encoded = UnicodeToAnsi(text);
    if (AnsiToUnicode(encoded) != text) std::abort();

    // The same bytes read as UTF-32 code units: any value, surrogates and
    // values beyond Unicode included.
    std::u32string units;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        units += static_cast<char32_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                       static_cast<uint8_t>(bytes[i + 2]) << 16 |
                                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24);
    const std::string narrow = UnicodeToAnsi(units);
    const std::u32string back = AnsiToUnicode(narrow);
    for (char32_t c : back)
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) std::abort();
    (void)Utf32ToUtf16(units);
    return 0;
}
