// File naming with hostile templates, programme names and save locations, in
// UTF-8 and in Shift_JIS: no crash, no path that leaves the save location
// through the programme's name, and never the name of an existing file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/file_system.h"

namespace {

using namespace VelmoraNative;

struct NamingJob : RecordingThreadNative {
    void Set(std::string name, std::string location, bool night) {
        reservationName_ = std::move(name);
        saveLocation_ = std::move(location);
        isNightProgram_ = night;
    }
};

const std::filesystem::path& SaveDirectory() {
    static const std::filesystem::path directory = [] {
        char pattern[] = "/tmp/velmora-fuzz-XXXXXX";
        std::filesystem::path made = mkdtemp(pattern);
        // Names a template without tokens would produce, already taken.
        for (const char* taken : {"rec.mp3", "rec (1).mp3", "News.mp3", "0000.mp3"})
            std::ofstream(made / taken) << "taken";
        std::filesystem::create_directory(made / "dir.mp3");
        return made;
    }();
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    SetAnsiCodePage((flags & 1) ? "CP932" : "UTF-8");
    SYSTEMTIME now{};
    now.wYear = static_cast<uint16_t>(input.Byte() | (input.Byte() << 8));
    now.wMonth = static_cast<uint16_t>(1 + input.Byte() % 12);
    now.wDay = static_cast<uint16_t>(1 + input.Byte() % 31);
    now.wDayOfWeek = static_cast<uint16_t>(input.Byte() % 7);
    now.wHour = static_cast<uint16_t>(input.Byte() % 24);
    SetLocalClock([now] { return now; });

    // Narrow strings end at their first NUL, as the host's text does.
    auto narrow = [&] {
        std::string field = input.Field();
        return field.substr(0, field.find('\0'));
    };
    const std::string templateText = narrow();
    const std::string reservation = narrow();
    const std::string subdirectory = narrow();
    const bool useFuzzedLocation = (flags & 2) != 0;

    NamingJob job;
    const std::string location = useFuzzedLocation ? subdirectory : SaveDirectory().string();
    job.Set(reservation, location, (flags & 4) != 0);
    const std::u32string format = AnsiToUnicode(templateText);
    const std::u32string path = job.GenerateFileName(format, U".mp3");

    const std::u32string prefix = AnsiToUnicode(location) + U"/";
    if (path.compare(0, prefix.size(), prefix) != 0) std::abort();  // not in the save location
    // The template is the host's own; with none of its own separators, the
    // name stays inside the save location whatever the programme is called.
    if (format.find(U'/') == std::u32string::npos &&
        path.find(U'/', prefix.size()) != std::u32string::npos)
        std::abort();
    if (!useFuzzedLocation && EntryExists(UnicodeToAnsi(path))) std::abort();  // an existing file chosen
    return 0;
}
