// A program that opens one MP3 run and says which encoder library it got.
// The loading test runs it with a library path of its choosing, which a
// process can only be given when it starts. Output, one fact a line:
//   velmora <file of the Velmora library>   box <text>   init <0|1>
//   encoder <file the entry points came from>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/message_box.h"

namespace {

std::string FileOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

class ProbeJob : public VelmoraNative::MP3RecordingThreadNative {
public:
    explicit ProbeJob(const char* saveLocation) {
        saveLocation_ = saveLocation;
        reservationName_ = "probe";
    }
    std::string EncoderFile() const {
        return beInitStream_ ? FileOf(reinterpret_cast<const void*>(beInitStream_)) : "";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s save-location\n", argv[0]);
        return 2;
    }
    std::printf("velmora %s\n", FileOf(reinterpret_cast<const void*>(&VelmoraNative::LoadLibraryA)).c_str());
    VelmoraNative::SetMessageBoxHandler([](std::string_view text) {
        std::printf("box %.*s\n", static_cast<int>(text.size()), text.data());
    });
    ProbeJob job(argv[1]);
    const bool initialised = job.InitializeLibrary("%file%");
    std::printf("init %d\n", initialised ? 1 : 0);
    if (initialised) std::printf("encoder %s\n", job.EncoderFile().c_str());
    job.CloseLibrary();
    VelmoraNative::SetMessageBoxHandler(nullptr);
    return 0;
}
