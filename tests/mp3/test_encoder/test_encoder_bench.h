// The control panel of the test encoder library: what the test tells it to
// do and what it saw the MP3 job do. The library holds one; a test reaches it
// with dlsym(handle, "test_encoder_bench") on a handle of its own, which also
// keeps the record alive after the job has unloaded the library.
//
// What the library writes, so that a test can check every sample and byte:
// per chunk a record [sample count, u32 little-endian][the samples as given];
// the flush is the record [0][total samples encoded, u32].
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/mp3/blade_encoder_interface.h"

struct TestEncoderBench {
    std::mutex mutex;  // guards everything below: the job encodes on its worker

    // Script.
    uint32_t initStatus = VelmoraNative::BladeEnc::BE_ERR_SUCCESSFUL;
    uint32_t samplesPerChunk = 2304;
    std::optional<uint32_t> bufferSize;  // default: exactly what a chunk's record needs
    VelmoraNative::BladeEnc::HBE_STREAM firstHandle = 0;  // 0 is a valid handle
    bool failEncoding = false;
    // The flush's status; its record is produced whatever the status.
    uint32_t deinitStatus = VelmoraNative::BladeEnc::BE_ERR_SUCCESSFUL;
    size_t failEncodeCall = 0;  // this encode call (counted from 1) fails, once; 0: none

    // Record.
    std::vector<std::string> calls;  // "init", "encode", "deinit", "close"
    std::vector<uint32_t> chunkSamples;
    std::array<uint8_t, sizeof(VelmoraNative::BladeEnc::BE_CONFIG)> config{};
    int openStreams = 0;
};

using TestEncoderBenchFunction = TestEncoderBench* (*)();
