// A fixture for the MP3 job driven by the scripted capture device and the
// test encoder library. Every test ends by checking that the job left no
// encoder stream open and did not keep the library loaded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_encoder/test_encoder_bench.h"
#include "velmora/mp3/mp3_recording_thread_native.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace VelmoraTest {

// A guard against hangs only; nothing is measured against it.
inline constexpr auto kHangGuard = std::chrono::seconds(30);

// The job with the fields a test sets or reads, and a count of the bytes it
// has taken, so that a test can wait for the worker.
class TestJob : public VelmoraNative::MP3RecordingThreadNative {
public:
    TestJob(const std::string& saveLocation, const std::string& reservation);
    // This class overrides a hook the worker calls, so it must end the run
    // before it is itself gone.
    ~TestJob() override { Stop(); }

    bool WriteLibrary(const uint8_t* CaptureData, int32_t length) override;
    // False when the worker has not taken `bytes` within the hang guard.
    bool WaitTaken(uint64_t bytes);

    void SetSaveLocation(const std::string& path) { saveLocation_ = path; }
    const std::string& FileName() const { return capturingFileName_; }
    uint32_t BlockBytes() const { return notifySize_; }
    uint32_t FrameBytes() const { return waveFormat_.nBlockAlign; }
    // Swaps the output for `file` (the job then owns it); only while no
    // worker writes.
    void ReplaceOutput(FILE* file);
    // The file the encoder entry points were loaded from; empty when none.
    std::string EncoderFile() const;

private:
    std::mutex mutex_;
    std::condition_variable takenChanged_;
    uint64_t taken_ = 0;  // guarded by mutex_
};

// A handle of the test's own on a test encoder library: the job, asking for
// the same name, gets this library, and its record outlives the job's
// FreeLibrary.
class FakeEncoder {
public:
    explicit FakeEncoder(std::string path);
    ~FakeEncoder();
    FakeEncoder(const FakeEncoder&) = delete;
    FakeEncoder& operator=(const FakeEncoder&) = delete;

    TestEncoderBench& Bench() const { return *bench_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    TestEncoderBench* bench_ = nullptr;
};

// True while any handle, ours or the job's, holds the library loaded.
bool StillLoaded(const std::string& path);

// The records the test encoder wrote, read back.
struct EncoderOutput {
    std::vector<uint8_t> sampleBytes;   // the samples of every chunk, in order
    std::vector<uint32_t> chunks;       // sample counts
    std::optional<uint32_t> flushedTotal;  // set when the flush record ends the file
    std::string fault;                  // non-empty: the file is not such records
};
EncoderOutput ReadEncoderOutput(const std::filesystem::path& file);

std::vector<uint8_t> PatternBytes(size_t bytes);
std::string ReadFile(const std::filesystem::path& file);

class Mp3JobTest : public ::testing::Test {
protected:
    static constexpr const char* kTemplate = "%file%_yyyymmdd";
    static constexpr const char* kReservation = "News";
    // The name the template gives on the fixed date.
    static constexpr const char* kFileName = "News_20240506";

    void SetUp() override;
    void TearDown() override;

    // Replaces the default test encoder (liblame_enc.so with all entry points).
    void UseEncoder(const std::string& path);
    TestEncoderBench& Bench() { return encoder_->Bench(); }
    // Runs `use` on the bench under its lock (the worker encodes meanwhile).
    template <class Use>
    auto Script(Use use) {
        std::lock_guard lock(Bench().mutex);
        return use(Bench());
    }
    std::vector<std::string> Calls();
    std::vector<uint32_t> Chunks();

    std::vector<std::string> Boxes();
    bool WaitForBoxes(size_t count);
    std::vector<std::string> TraceLines();
    // Called on the thread that traces, before the line is stored.
    void OnTrace(std::function<void(const std::string&)> hook) { traceHook_ = std::move(hook); }

    std::filesystem::path Directory() const { return directory_; }
    std::filesystem::path FileNamed(const std::string& stem) const { return directory_ / (stem + ".mp3"); }
    bool DirectoryEmpty() const { return std::filesystem::is_empty(directory_); }

    // False: the job finds an encoder library the way it does in use.
    bool useTestEncoder_ = true;
    std::filesystem::path directory_;
    std::shared_ptr<VelmoraNative::ScriptedCapture> device_;
    std::optional<FakeEncoder> encoder_;
    std::unique_ptr<TestJob> job_;

private:
    std::mutex mutex_;
    std::condition_variable boxesChanged_;
    std::vector<std::string> boxes_;  // guarded by mutex_
    std::vector<std::string> trace_;  // guarded by mutex_
    std::function<void(const std::string&)> traceHook_;  // set before the job runs
};

}  // namespace VelmoraTest
