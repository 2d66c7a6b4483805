// Host text through the public job handle: arbitrary UTF-16 (lone
// surrogates, NULs, any length) stored and read back without crash; what
// comes back is valid UTF-16 with no NUL, and reading it is stable.
#include <cstdlib>

#include "fuzz_input.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"
#include "velmora/platform/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VelmoraNative;
    VelmoraFuzz::FuzzInput input(data, size);
    SetAnsiCodePage((input.Byte() & 1) ? "CP932" : "UTF-8");
    const std::string bytes = input.Rest();
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);

    static MP3RecordingThreadWrapper job;
    job.set_ReservationName(text);
    const std::u16string stored = job.get_ReservationName();
    if (stored.find(u'\0') != std::u16string::npos) std::abort();
    for (size_t i = 0; i < stored.size(); ++i) {
        char16_t c = stored[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= stored.size() || stored[i + 1] < 0xDC00 || stored[i + 1] > 0xDFFF) std::abort();
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            std::abort();
        }
    }
    // Storing what was read back keeps it.
    job.set_SaveLocation(stored);
    if (job.get_SaveLocation() != stored) std::abort();
    if (job.ToString() != stored) std::abort();
    return 0;
}
