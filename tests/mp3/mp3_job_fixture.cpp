/*
 * Surrounds one MP3 job with a temporary directory, a fixed clock, a scripted capture device and a
 * test encoder, and records the boxes and trace lines it produces. SetUp puts all of this in place
 * before it makes the job, and TearDown destroys the job before the things it uses. The worker and
 * the test share state under three locks: the fixture's for boxes and trace, the job's for the
 * bytes taken, the bench's for the encoder's record. The finished file is read back as records and
 * compared with the device's pattern.
 */
#include "mp3_job_fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/trace.h"

namespace VelmoraTest {

using namespace VelmoraNative;

TestJob::TestJob(const std::string& saveLocation, const std::string& reservation) {
    saveLocation_ = saveLocation;
    reservationName_ = reservation;
}

bool TestJob::WriteLibrary(const uint8_t* CaptureData, int32_t length) {
    // The piece is encoded before the lock is taken, so a waiting test does not hold up the
    // encoder. A refused piece is not counted.
    const bool written = MP3RecordingThreadNative::WriteLibrary(CaptureData, length);
    if (written) {
        std::lock_guard lock(mutex_);
        taken_ += static_cast<uint64_t>(length);
    }
    takenChanged_.notify_all();
    return written;
}

bool TestJob::WaitTaken(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    return takenChanged_.wait_for(lock, kHangGuard, [&] { return taken_ >= bytes; });
}

void TestJob::ReplaceOutput(FILE* file) {
    ReplaceOutputFile(VelmoraNative::FilePointer(file));
}

std::string TestJob::EncoderFile() const {
    Dl_info info{};
    if (!beInitStream_ || dladdr(reinterpret_cast<const void*>(beInitStream_), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

FakeEncoder::FakeEncoder(std::string path) : path_(std::move(path)) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("cannot load " + path_ + ": " + dlerror());
    auto bench = reinterpret_cast<TestEncoderBenchFunction>(dlsym(handle_, "test_encoder_bench"));
    if (!bench) {
        // Throwing from a constructor skips the destructor, so the handle has to be released here.
        dlclose(handle_);
        throw std::runtime_error(path_ + " is no test encoder");
    }
    bench_ = bench();
}

FakeEncoder::~FakeEncoder() { dlclose(handle_); }

bool StillLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing: it returns a handle only for a library already resident. That
    // handle adds a reference, which the dlclose below gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

namespace {
// Reads little-endian, so 00 09 00 00 gives 2304. The caller must have checked that four bytes
// remain.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + static_cast<size_t>(i)]} << (8 * i);
    return value;
}
}  // namespace

// A record is a 32-bit sample count and then two bytes a sample; a count of 0 marks the flush,
// followed by the 32-bit total. Two samples and their flush take 16 bytes: 2, the four sample
// bytes, 0, 2. A fault stops the reading and leaves what was read so far in the result.
EncoderOutput ReadEncoderOutput(const std::filesystem::path& file) {
    const std::string text = ReadFile(file);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    EncoderOutput out;
    size_t at = 0;
    while (at < bytes.size()) {
        // Tests whether a flush was seen, not its value, so a total of 0 ends the file as well.
        if (out.flushedTotal) {
            out.fault = "bytes after the flush record at " + std::to_string(at);
            return out;
        }
        if (bytes.size() - at < 4) {
            out.fault = "a torn record at " + std::to_string(at);
            return out;
        }
        const uint32_t count = GetU32(bytes, at);
        at += 4;
        const size_t body = count == 0 ? 4 : 2 * size_t{count};
        if (bytes.size() - at < body) {
            out.fault = "a torn record at " + std::to_string(at - 4);
            return out;
        }
        if (count == 0) {
            out.flushedTotal = GetU32(bytes, at);
        } else {
            out.chunks.push_back(count);
            out.sampleBytes.insert(out.sampleBytes.end(), bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(at + body));
        }
        at += body;
    }
    return out;
}

std::vector<uint8_t> PatternBytes(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    ScriptedCapture::FillPattern(0, data.data(), bytes);
    return data;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Mp3JobTest::SetUp() {
    std::random_device seed;
    do {
        directory_ = std::filesystem::temp_directory_path() /
                     ("velmora-mp3-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
    } while (!std::filesystem::create_directory(directory_));

    // Monday 6 May 2024, in the afternoon: no night-programme shift.
    SetLocalClock([] { return SYSTEMTIME{2024, 5, 1, 6, 15, 0, 0, 0}; });
    SetMessageBoxHandler([this](std::string_view text) {
        {
            std::lock_guard lock(mutex_);
            boxes_.emplace_back(text);
        }
        boxesChanged_.notify_all();
    });
    SetTraceSink([this](std::string_view line) {
        std::string text(line);
        // The hook runs outside the lock, so it may itself ask for the boxes or trace lines
        // without a deadlock.
        if (traceHook_) traceHook_(text);
        std::lock_guard lock(mutex_);
        trace_.push_back(std::move(text));
    });
    device_ = std::make_shared<ScriptedCapture>();
    SetCaptureBackend(device_);
    if (useTestEncoder_) encoder_.emplace(TEST_ENCODER_LAME);
    job_ = std::make_unique<TestJob>(directory_.string(), kReservation);
}

void Mp3JobTest::TearDown() {
    // The job goes first, because ending its run can still encode, trace and show boxes. The open
    // streams are then counted while the test's own handle keeps the library and its record
    // loaded.
    job_.reset();
    if (encoder_) {
        EXPECT_EQ(Script([](TestEncoderBench& bench) { return bench.openStreams; }), 0)
            << "the job left an encoder stream open";
        const std::string path = encoder_->Path();
        encoder_.reset();
        EXPECT_FALSE(StillLoaded(path)) << "the job kept " << path << " loaded";
    }
    SetCaptureBackend(nullptr);
    device_.reset();
    SetTraceSink(nullptr);
    SetMessageBoxHandler(nullptr);
    SetLocalClock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void Mp3JobTest::UseEncoder(const std::string& path) {
    encoder_.reset();
    encoder_.emplace(path);
}

std::vector<std::string> Mp3JobTest::Calls() {
    std::lock_guard lock(Bench().mutex);
    return Bench().calls;
}

std::vector<uint32_t> Mp3JobTest::Chunks() {
    std::lock_guard lock(Bench().mutex);
    return Bench().chunkSamples;
}

std::vector<std::string> Mp3JobTest::Boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool Mp3JobTest::WaitForBoxes(size_t count) {
    std::unique_lock lock(mutex_);
    return boxesChanged_.wait_for(lock, kHangGuard, [&] { return boxes_.size() >= count; });
}

std::vector<std::string> Mp3JobTest::TraceLines() {
    std::lock_guard lock(mutex_);
    return trace_;
}

}  // namespace VelmoraTest
