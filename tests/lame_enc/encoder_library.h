// liblame_enc.so as the MP3 back-end sees it: loaded with dlopen, its entry
// points resolved by name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/mp3/blade_encoder_interface.h"

namespace VelmoraTest {

namespace BladeEnc = VelmoraNative::BladeEnc;

class EncoderLibrary {
public:
    EncoderLibrary() : library_(dlopen(LAME_ENC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (!library_) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            return;
        }
        Resolve(init, "beInitStream");
        Resolve(encode, "beEncodeChunk");
        Resolve(deinit, "beDeinitStream");
        Resolve(close, "beCloseStream");
        Resolve(version, "beVersion");
    }

    bool Loaded() const { return init && encode && deinit && close && version; }

    BladeEnc::BEINITSTREAM init = nullptr;
    BladeEnc::BEENCODECHUNK encode = nullptr;
    BladeEnc::BEDEINITSTREAM deinit = nullptr;
    BladeEnc::BECLOSESTREAM close = nullptr;
    BladeEnc::BEVERSION version = nullptr;

private:
    template <typename Function>
    void Resolve(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(library_.get(), name));
        if (!function) ADD_FAILURE() << "dlsym " << name << ": " << dlerror();
    }

    struct Close {
        void operator()(void* library) const { dlclose(library); }
    };
    std::unique_ptr<void, Close> library_;
};

inline BladeEnc::BE_CONFIG Mp3Config(uint16_t kbps, uint8_t mode) {
    BladeEnc::BE_CONFIG config{};
    config.dwConfig = BladeEnc::BE_CONFIG_MP3;
    config.dwSampleRate = 44100;
    config.byMode = mode;
    config.wBitrate = kbps;
    return config;
}

// One open stream as the back-end drives it; closed on destruction.
struct OpenedStream {
    const EncoderLibrary& library;
    BladeEnc::HBE_STREAM handle = 0;
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    uint32_t status = 0;

    OpenedStream(const EncoderLibrary& lib, BladeEnc::BE_CONFIG config) : library(lib) {
        status = library.init(&config, &samplesPerChunk, &outputBufferSize, &handle);
    }
    ~OpenedStream() {
        if (handle != 0) library.close(handle);
    }
    OpenedStream(const OpenedStream&) = delete;
    OpenedStream& operator=(const OpenedStream&) = delete;
};

// The bytes of pcm encoded in chunks of samplesPerChunk and flushed, each
// call into an output buffer of exactly outputBufferSize bytes. Fails the
// running test on any non-zero status.
std::vector<uint8_t> EncodeAll(const OpenedStream& stream, std::span<const int16_t> pcm);

}  // namespace VelmoraTest
