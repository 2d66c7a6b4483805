// Draining a record stream: data, holes (silence), pieces no larger than a
// period, and failures of peek or drop.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "recording_sink.h"
#include "velmora/platform/pulse/pulse_drain.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;
using Kind = RecordingSink::Kind;

// A record stream's fragments as a script: data of a size, a hole of a size,
// or a failing peek. Data carries byte p = p % 251 of the running stream.
class ScriptedRecord final : public RecordedData {
public:
    struct Fragment {
        enum { Data, Hole, PeekFails, DropFails } kind;
        size_t bytes;
    };
    explicit ScriptedRecord(std::deque<Fragment> fragments) : fragments_(std::move(fragments)) {}

    // Peeking again before a drop gives the same fragment, as libpulse does.
    int Peek(const void** data, size_t* bytes) override {
        if (peeked_) {
            *bytes = fragments_.front().bytes;
            *data = fragments_.front().kind == Fragment::Hole ? nullptr : current_.data();
            return 0;
        }
        if (fragments_.empty()) {
            *data = nullptr;
            *bytes = 0;
            return 0;
        }
        const Fragment& next = fragments_.front();
        if (next.kind == Fragment::PeekFails) return -1;
        peeked_ = true;
        *bytes = next.bytes;
        if (next.kind == Fragment::Hole) {
            *data = nullptr;
            return 0;
        }
        current_.resize(next.bytes);
        for (auto& b : current_) b = static_cast<uint8_t>(position_++ % 251);
        *data = current_.data();
        return 0;
    }
    int Drop() override {
        EXPECT_TRUE(peeked_) << "drop without a fragment";
        peeked_ = false;
        bool fails = fragments_.front().kind == Fragment::DropFails;
        fragments_.pop_front();
        ++drops_;
        return fails ? -1 : 0;
    }
    int Drops() const { return drops_; }
    size_t Left() const { return fragments_.size(); }

private:
    std::deque<Fragment> fragments_;
    std::vector<uint8_t> current_;
    uint64_t position_ = 0;
    bool peeked_ = false;
    int drops_ = 0;
};

using F = ScriptedRecord::Fragment;

TEST(PulseDrain, WritesDataAndHolesInOrderInPiecesOfAPeriod) {
    ScriptedRecord record({{F::Data, 100}, {F::Hole, 64}, {F::Data, 2 * 256 + 8}});
    size_t consumed = 0;
    RecordingSink sink(256);
    ASSERT_EQ(DrainRecorded(record, &sink, 256, consumed), 0);
    EXPECT_EQ(record.Drops(), 3) << "holes are dropped like data";

    auto pieces = sink.Pieces();
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].kind, Kind::Data);
    EXPECT_EQ(pieces[0].bytes, 100u);
    EXPECT_EQ(pieces[1].kind, Kind::Silence);
    EXPECT_EQ(pieces[1].bytes, 64u);
    EXPECT_EQ(pieces[2].bytes, 256u);
    EXPECT_EQ(pieces[3].bytes, 256u);
    EXPECT_EQ(pieces[4].bytes, 8u);

    auto bytes = sink.Bytes();
    ASSERT_EQ(bytes.size(), 100u + 64 + 520);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], i % 251);
    for (size_t i = 100; i < 164; ++i) ASSERT_EQ(bytes[i], 0);
    for (size_t i = 164; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], (i - 64) % 251) << "byte " << i;
}

// A sink with little room takes what fits; the rest stays with the server
// and comes later, in order, nothing twice and nothing lost.
TEST(PulseDrain, TakesNoMoreThanTheSinkHasRoomForAndResumesWhereItStopped) {
    ScriptedRecord record({{F::Data, 300}, {F::Hole, 40}, {F::Data, 200}});
    RecordingSink sink(64);
    size_t consumed = 0;
    sink.SetRoom(100);
    EXPECT_EQ(DrainRecorded(record, &sink, 64, consumed, 4), 1);
    EXPECT_EQ(sink.Bytes().size(), 100u);
    EXPECT_EQ(record.Drops(), 0);
    sink.SetRoom(262);  // not a whole frame: only whole frames go in
    EXPECT_EQ(DrainRecorded(record, &sink, 64, consumed, 4), 1);
    EXPECT_EQ(sink.Bytes().size(), 360u);
    EXPECT_EQ(record.Drops(), 2);
    sink.SetRoom(SIZE_MAX);
    EXPECT_EQ(DrainRecorded(record, &sink, 64, consumed, 4), 0);
    EXPECT_EQ(record.Drops(), 3);

    const auto bytes = sink.Bytes();
    ASSERT_EQ(bytes.size(), 540u);
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(bytes[i], i % 251) << "byte " << i;
    for (size_t i = 300; i < 340; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = 340; i < 540; ++i) ASSERT_EQ(bytes[i], (i - 40) % 251) << "byte " << i;
    for (const auto& piece : sink.Pieces()) EXPECT_LE(piece.bytes, 64u);
}

TEST(PulseDrain, WithoutASinkDropsEverythingUnseen) {
    size_t consumed = 0;
    ScriptedRecord record({{F::Data, 100}, {F::Hole, 64}});
    ASSERT_EQ(DrainRecorded(record, nullptr, 256, consumed), 0);
    EXPECT_EQ(record.Drops(), 2);
}

TEST(PulseDrain, StopsAtAFailingPeekOrDrop) {
    size_t consumed = 0;
    ScriptedRecord peekFails({{F::Data, 16}, {F::PeekFails, 0}, {F::Data, 16}});
    RecordingSink sink(256);
    EXPECT_LT(DrainRecorded(peekFails, &sink, 256, consumed), 0);
    EXPECT_EQ(sink.Bytes().size(), 16u);
    EXPECT_EQ(peekFails.Left(), 2u);

    ScriptedRecord dropFails({{F::DropFails, 16}, {F::Data, 16}});
    RecordingSink second(256);
    EXPECT_LT(DrainRecorded(dropFails, &second, 256, consumed), 0);
    EXPECT_EQ(second.Bytes().size(), 16u);
    EXPECT_EQ(dropFails.Left(), 1u);
}

}  // namespace
}  // namespace VelmoraTest
