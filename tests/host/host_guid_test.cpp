// The host's identity value: its 16-byte form and its registry text.
#include <gtest/gtest.h>

#include "velmora/host/host_guid.h"

namespace VelmoraTest {
namespace {

using VelmoraNative::HostGuid;

// Builds identity values from parts, bytes and text and checks that the forms agree with one
// another. One value, 00112233-4455-6677-8899-aabbccddeeff, runs through both the layout test and
// the parse table, so a single canonical text serves as the expected result in both. The tests
// share no state and can run in any order.
TEST(HostGuidTest, DefaultIsAllZero) {
    HostGuid guid;
    EXPECT_TRUE(guid.IsEmpty());
    EXPECT_EQ(guid.ToString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(HostGuidTest, PartsMapToTheLittleEndianLayout) {
    const uint8_t data4[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    HostGuid guid(0x00112233, 0x4455, 0x6677, data4);
    auto bytes = guid.ToByteArray();
    // The first three parts are laid out low byte first, so 0x00112233 becomes 33 22 11 00 and
    // 0x4455 becomes 55 44, while the last eight bytes keep their order.
    const std::array<uint8_t, 16> expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(guid.ToString(), "{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(HostGuid::FromBytes(bytes), guid);
    EXPECT_EQ(guid.Data1(), 0x00112233u);
    EXPECT_EQ(guid.Data3(), 0x6677);
}

struct ParseCase {
    std::string text;
    bool valid;
};

// Short names in test listings.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class HostGuidParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostGuidParseTest, ReadsOnlyTheRegistryForm) {
    auto parsed = HostGuid::Parse(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().valid);
    if (parsed) {
        // An accepted text must print back in the canonical form, so the bare upper-case row shows
        // that the braces may be left out together and that letters come out in lower case.
        EXPECT_EQ(parsed->ToString(), "{00112233-4455-6677-8899-aabbccddeeff}");
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostGuidParseTest,
                         ::testing::Values(ParseCase{"{00112233-4455-6677-8899-aabbccddeeff}", true},
                                           ParseCase{"00112233-4455-6677-8899-AABBCCDDEEFF", true},
                                           ParseCase{"{00112233-4455-6677-8899-aabbccddeeff", false},
                                           ParseCase{"00112233445566778899aabbccddeeff", false},
                                           ParseCase{"{00112233-4455-6677-8899-aabbccddeefg}", false},
                                           ParseCase{"{00112233_4455-6677-8899-aabbccddeeff}", false},
                                           ParseCase{"", false}));

}  // namespace
}  // namespace VelmoraTest
