// Handles: what a stale or made-up handle gets, and streams that are open at
// the same time, on different threads, staying apart.
#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoder_library.h"
#include "tone.h"

namespace VelmoraTest {
namespace {

using namespace BladeEnc;

// The order matters: BadHandleCallName uses these values as indexes into its name table. Flushed
// differs from the others in that its stream still exists and can be closed.
enum class BadHandle { Zero, NeverIssued, Closed, Flushed };
enum class Call { Encode, Deinit };

// Runs every kind of handle against both calls, eight cases in all. Make and the test body share
// output_ and length_, so a value left by Make must be overwritten before the call under test.
class BadHandleCall : public ::testing::TestWithParam<std::tuple<BadHandle, Call>> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no entry point is called
        // through a null pointer.
        ASSERT_TRUE(library_.Loaded());
        // A real buffer even for handles that never name a stream, so the
        // handle is what gets refused.
        output_.assign(1152 * 5 / 4 + 7200, 0);
    }

    // A handle of the given kind; a flushed one is still open, so closing
    // it must succeed.
    HBE_STREAM Make(BadHandle kind) {
        switch (kind) {
            case BadHandle::Zero: return 0;
            case BadHandle::NeverIssued: return 0x7EADBEEF;
            case BadHandle::Closed: {
                // No stream is opened between this close and the call under test, so the handle
                // cannot have been given out again in the meantime.
                const HBE_STREAM handle = Open();
                EXPECT_EQ(library_.close(handle), BE_ERR_SUCCESSFUL);
                return handle;
            }
            case BadHandle::Flushed: {
                const HBE_STREAM handle = Open();
                EXPECT_EQ(library_.deinit(handle, output_.data(), &length_), BE_ERR_SUCCESSFUL);
                return handle;
            }
        }
        return 0;
    }

    // Calls init directly instead of using OpenedStream, whose destructor would close the handle
    // before the test could use it.
    HBE_STREAM Open() {
        BE_CONFIG config = Mp3Config(128, BE_MP3_MODE_STEREO);
        uint32_t samplesPerChunk = 0;
        uint32_t outputBufferSize = 0;
        HBE_STREAM handle = 0;
        EXPECT_EQ(library_.init(&config, &samplesPerChunk, &outputBufferSize, &handle), BE_ERR_SUCCESSFUL);
        // Grows the buffer but never shrinks it, so the flush in Make and the call under test both
        // have the room this stream asked for.
        if (outputBufferSize > output_.size()) output_.resize(outputBufferSize);
        return handle;
    }

    EncoderLibrary library_;
    std::vector<uint8_t> output_;
    uint32_t length_ = 0;
};

// Builds the readable suffix of each case, such as closed_deinit. GoogleTest needs these to be
// unique and free of spaces and dashes.
std::string BadHandleCallName(const ::testing::TestParamInfo<BadHandleCall::ParamType>& param) {
    static constexpr std::array<const char*, 4> kKinds{"zero", "never_issued", "closed", "flushed"};
    return std::string(kKinds[static_cast<size_t>(std::get<0>(param.param))]) +
           (std::get<1>(param.param) == Call::Encode ? "_encode" : "_deinit");
}

TEST_P(BadHandleCall, IsRefusedAsAnInvalidHandle) {
    const auto [kind, call] = GetParam();
    const HBE_STREAM handle = Make(kind);
    const std::vector<int16_t> pcm = Tones(1152, 2);
    // Set after Make, whose flush also writes length_. Finding 0 afterwards then proves that the
    // refused call itself cleared the length.
    length_ = 777;
    // 2304 values are 1152 frames of two channels, one full chunk, so the size gives no reason to
    // refuse the call.
    const uint32_t status = call == Call::Encode
                                ? library_.encode(handle, 2304, pcm.data(), output_.data(), &length_)
                                : library_.deinit(handle, output_.data(), &length_);
    EXPECT_EQ(status, BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(length_, 0u);
    // A flushed stream refuses further data but still closes, which also releases it here. The
    // other kinds name no open stream, so close refuses them too.
    EXPECT_EQ(library_.close(handle), kind == BadHandle::Flushed ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(LameEnc, BadHandleCall,
                         ::testing::Combine(::testing::Values(BadHandle::Zero, BadHandle::NeverIssued,
                                                              BadHandle::Closed, BadHandle::Flushed),
                                            ::testing::Values(Call::Encode, Call::Deinit)),
                         BadHandleCallName);

TEST(StreamHandles, ClosingTwiceIsRefused) {
    EncoderLibrary library;
    ASSERT_TRUE(library.Loaded());
    BE_CONFIG config = Mp3Config(64, BE_MP3_MODE_MONO);
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    HBE_STREAM handle = 0;
    // Opened without OpenedStream, as its destructor would add a close of its own to the two
    // counted here.
    ASSERT_EQ(library.init(&config, &samplesPerChunk, &outputBufferSize, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(library.close(handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(library.close(handle), BE_ERR_INVALID_HANDLE);
}

// Streams of different formats, each encoded on its own thread while the
// others open, encode and close: each must give exactly what it gives alone.
TEST(StreamHandles, ConcurrentStreamsEncodeAsIfAlone) {
    EncoderLibrary library;
    ASSERT_TRUE(library.Loaded());
    struct Job {
        BE_CONFIG config;
        int channels;
        std::vector<uint8_t> alone;
        std::vector<uint8_t> together;
    };
    std::array<Job, 4> jobs{{{Mp3Config(128, BE_MP3_MODE_STEREO), 2, {}, {}},
                             {Mp3Config(64, BE_MP3_MODE_MONO), 1, {}, {}},
                             {Mp3Config(320, BE_MP3_MODE_JSTEREO), 2, {}, {}},
                             {Mp3Config(32, BE_MP3_MODE_DUALCHANNEL), 2, {}, {}}}};
    // 20000 frames make 17 chunks of 1152 and a last one of 416, so the short final chunk is
    // covered as well.
    constexpr size_t kFrames = 20000;
    for (Job& job : jobs) {
        OpenedStream stream(library, job.config);
        ASSERT_EQ(stream.status, BE_ERR_SUCCESSFUL);
        // The reference bytes are made one stream at a time, before any thread starts.
        job.alone = EncodeAll(stream, Tones(kFrames, job.channels));
    }
    {
        // The jthreads join when this block ends, so each together is complete before it is
        // compared. Each thread writes to its own job only, and the array never moves, so the
        // captured references stay valid.
        std::vector<std::jthread> threads;
        for (Job& job : jobs) {
            threads.emplace_back([&library, &job] {
                const std::vector<int16_t> pcm = Tones(kFrames, job.channels);
                // Repeating keeps streams opening and closing while others encode. Each round
                // overwrites together, so the comparison sees the last round's bytes.
                for (int round = 0; round < 3; ++round) {
                    OpenedStream stream(library, job.config);
                    EXPECT_EQ(stream.status, BE_ERR_SUCCESSFUL);
                    job.together = EncodeAll(stream, pcm);
                }
            });
        }
    }
    for (const Job& job : jobs) {
        // Two empty results would compare equal, so the reference must hold data for the
        // comparison to mean anything.
        EXPECT_FALSE(job.alone.empty());
        EXPECT_EQ(job.together, job.alone);
    }
}

}  // namespace
}  // namespace VelmoraTest
