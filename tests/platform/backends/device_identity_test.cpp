// Device identities: name-based UUIDs in Velmora's namespace, stored in the
// GUID layout so that their registry form reads as the UUID's text.
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <cstring>

#include "velmora/host/host_guid.h"
#include "velmora/platform/capture/device_identity.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Checks that identities convert between GUID and UUID without loss and that names map to fixed
// identities. Both suites turn a GUID into text through HostGuid, by way of its raw memory, and
// compare that with UUID text in lower case and braces. The mapping suite gets its expected text
// from libuuid, the naming suite from stored constants, so neither relies on the code under test
// for its answers.
std::string RegistryForm(const GUID& id) {
    uint8_t bytes[16];
    std::memcpy(bytes, &id, sizeof bytes);  // the GUID's in-memory layout is the host's 16-byte form
    return HostGuid::FromBytes(std::span<const uint8_t, 16>(bytes, 16)).ToString();
}

// 36 characters of text and the terminating zero.
std::string UuidText(const uint8_t* uuid) {
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

class UuidMappingTest : public ::testing::TestWithParam<std::array<uint8_t, 16>> {};

TEST_P(UuidMappingTest, RegistryFormReadsAsTheUuidText) {
    const auto& uuid = GetParam();
    GUID id = GuidFromUuidBytes(uuid);
    EXPECT_EQ(RegistryForm(id), "{" + UuidText(uuid.data()) + "}");
    // The way back must restore the same bytes; a swap missed in one direction only would show
    // here.
    EXPECT_EQ(UuidBytesFromGuid(id), uuid);
    auto parsed = HostGuid::Parse(UuidText(uuid.data()));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(RegistryForm(id), parsed->ToString());
}

std::array<uint8_t, 16> RandomUuid() {
    std::array<uint8_t, 16> uuid;
    uuid_generate_random(uuid.data());
    return uuid;
}

// In the first value all bytes differ, so any misplaced one changes the text. A GUID keeps its
// first three fields as integers: on a little-endian machine 00 11 22 33 lies in memory as 33 22
// 11 00. The random values vary the patterns from run to run.
INSTANTIATE_TEST_SUITE_P(
    Bytes, UuidMappingTest,
    ::testing::Values(std::array<uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                              0xcc, 0xdd, 0xee, 0xff},
                      std::array<uint8_t, 16>{0xff, 0xfe, 0xfd, 0xfc, 0x01, 0x02, 0x80, 0x7f, 0, 0, 0, 0, 0, 0, 0, 1},
                      RandomUuid(), RandomUuid()));

struct NameCase {
    const char* name;
    const char* uuid;  // uuid5(ec7a3182-494b-421c-bfe9-06abc3ce0d06, name), from another implementation
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class IdentityTest : public ::testing::TestWithParam<NameCase> {};

// Stored device choices depend on these never changing.
TEST_P(IdentityTest, IsTheVersion5UuidOfTheName) {
    // The stored text has no braces, so they are added here. The third group of each expected
    // value starts with 5, the UUID version.
    EXPECT_EQ(RegistryForm(DeviceIdentity(GetParam().name)), std::string("{") + GetParam().uuid + "}");
}

INSTANTIATE_TEST_SUITE_P(Names, IdentityTest,
                         ::testing::Values(NameCase{"pulse:sinkA.monitor", "689c73a7-5eff-5979-9fee-93f1bce9af1f"},
                                           NameCase{"alsa:default", "9a6983cd-8797-5516-832a-faa2f62285f9"},
                                           NameCase{"alsa:plughw:CARD=PCH,DEV=0",
                                                    "94634127-8a90-5d7b-bbc0-bad94ae8e9fe"}));

}  // namespace
}  // namespace VelmoraTest
