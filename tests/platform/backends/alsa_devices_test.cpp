// Which ALSA PCMs the capture listing offers, and their descriptions.
#include <gtest/gtest.h>

#include "velmora/platform/alsa/alsa_devices.h"
#include "velmora/platform/capture/device_identity.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Feeds made-up ALSA hints to CaptureDevices and checks which come back, under what name, identity
// and description. Each HintCase holds one hint (name, description, direction) and whether it
// should be listed; the parameterised test runs them one at a time, so a wrong verdict points to a
// single hint. A separate test passes several hints together, because telling equal descriptions
// apart needs more than one device.
struct HintCase {
    const char* label;
    AlsaHint hint;
    bool listed;
};

// GoogleTest finds this by its name and prints the label in place of the struct's raw bytes.
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.label; }

class AlsaListingTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(AlsaListingTest, ListsOnlyStableCapturePcms) {
    auto devices = CaptureDevices({GetParam().hint});
    // An assertion that ends the test, since devices[0] below exists only if the count is right.
    ASSERT_EQ(devices.size(), GetParam().listed ? 1u : 0u);
    if (GetParam().listed) {
        EXPECT_EQ(devices[0].name, GetParam().hint.name);
        // The identity is made from the back-end's prefix and the full PCM name, so it does not
        // depend on the description.
        EXPECT_EQ(devices[0].id, DeviceIdentity("alsa:" + GetParam().hint.name));
    }
}

// An empty direction does not exclude a PCM, but "Output" does. A card given by number is refused
// in each spelling, named, positional or quoted, while a device number after a card name is
// accepted: "hw:0,0" is out and "hw:PCH,1" is in.
INSTANTIATE_TEST_SUITE_P(
    Hints, AlsaListingTest,
    ::testing::Values(HintCase{"Default", {"default", "Default ALSA Output", ""}, true},
                      HintCase{"InputOnly", {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH\nDirect sample snooping", "Input"}, true},
                      HintCase{"PlaybackOnly", {"surround51:CARD=PCH,DEV=0", "HDA Intel PCH\n5.1 Surround", "Output"}, false},
                      HintCase{"Null", {"null", "Discard all samples", ""}, false},
                      HintCase{"CardById", {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH", ""}, true},
                      HintCase{"CardByIndex", {"hw:CARD=0,DEV=0", "HDA Intel PCH", ""}, false},
                      HintCase{"CardByPositionalIndex", {"hw:0,0", "HDA Intel PCH", ""}, false},
                      HintCase{"DeviceIndexIsFine", {"hw:PCH,1", "HDA Intel PCH", ""}, true},
                      HintCase{"QuotedIndex", {"sysdefault:CARD=\"1\"", "USB", ""}, false}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST(AlsaListing, DescribesByTheFirstLineAndTellsTwinsApart) {
    auto devices = CaptureDevices({
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device without any conversions", ""},
        {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nHardware device with all software conversions", ""},
        {"pulse", "PulseAudio Sound Server", ""},
        {"nodesc", "", "Input"},
    });
    ASSERT_EQ(devices.size(), 4u);
    // The first two hints share their first line, so each gets its PCM name in brackets. "pulse"
    // has a description of its own and stays bare, and an empty description falls back to the
    // name.
    EXPECT_EQ(devices[0].description, "HDA Intel PCH, ALC3246 Analog (hw:CARD=PCH,DEV=0)");
    EXPECT_EQ(devices[1].description, "HDA Intel PCH, ALC3246 Analog (plughw:CARD=PCH,DEV=0)");
    EXPECT_EQ(devices[2].description, "PulseAudio Sound Server");
    EXPECT_EQ(devices[3].description, "nodesc");
    EXPECT_NE(devices[0].id, devices[1].id);
}

}  // namespace
}  // namespace VelmoraTest
