// A host of libvelmora.so's public interface alone that starts one MP3 job
// (from the tone line-in) and says which encoder library it got. The loading
// test runs it with a library path of its choosing, which a process can only
// be given when it starts. Output, one fact a line:
//   velmora <file of the Velmora library>   box <text>   init <0|1>
//   encoder <file of the encoder library loaded>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "velmora/host/mp3_recording_thread_wrapper.h"
#include "velmora/host/platform_hooks.h"

namespace {

std::string FileOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

// The loaded object named liblame_enc.so or libBladeEnc.so, if any.
std::string LoadedEncoder() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            for (std::string_view encoder : {"/liblame_enc.so", "/libBladeEnc.so"})
                if (name.ends_with(encoder)) *static_cast<std::string*>(data) = std::string(name);
            return 0;
        },
        &found);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace VelmoraNative;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s save-location\n", argv[0]);
        return 2;
    }
    std::printf("velmora %s\n", FileOf(reinterpret_cast<const void*>(&SetMessageBoxHandler)).c_str());
    SetMessageBoxHandler([](std::string_view text) {
        std::printf("box %.*s\n", static_cast<int>(text.size()), text.data());
    });
    if (!SetCaptureInput({CaptureInputKind::LineInTone, "", 1000, false, nullptr})) return 3;
    {
        MP3RecordingThreadWrapper job;
        job.set_SaveLocation(AnsiToUtf16(argv[1]));
        job.set_ReservationName(u"probe");
        const bool started = job.Start(u"%file%");
        std::printf("init %d\n", started ? 1 : 0);
        if (started) std::printf("encoder %s\n", LoadedEncoder().c_str());
        job.Stop();
    }
    SetMessageBoxHandler(nullptr);
    return 0;
}
