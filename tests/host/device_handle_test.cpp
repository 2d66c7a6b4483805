// Device handles: identity forms, listing into a host array, choosing a
// device by identity, and the copy a handle keeps of its record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/case_name.h"
#include "host_test_support.h"
#include "velmora/devices/recording_device_information_native.h"
#include "velmora/host/recording_device_information_wrapper.h"

namespace VelmoraTest {
namespace {

using VelmoraNative::GUID;
using VelmoraNative::HostGuid;
using VelmoraNative::RecordingDeviceInformationNative;
using VelmoraNative::RecordingDeviceInformationWrapper;
using Handle = std::shared_ptr<RecordingDeviceInformationWrapper>;

constexpr uint8_t kData4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// The text shows each part with its high digits first, while the byte form turns the first three
// parts round. 0x01234567 becomes 67 45 23 01, 0x89ab becomes ab 89 and 0xcdef becomes ef cd; the
// last eight bytes keep their order.
TEST(HostGuidText, PartsPrintInRegistryOrder) {
    HostGuid guid(0x01234567u, 0x89ab, 0xcdef, std::span<const uint8_t, 8>(kData4));
    EXPECT_EQ(guid.ToString(), "{01234567-89ab-cdef-0123-456789abcdef}");
    EXPECT_EQ(HostGuid::Parse(guid.ToString()), guid);
    // Parsing takes the text without braces and in capitals as well, although ToString gives
    // braces and small letters.
    EXPECT_EQ(HostGuid::Parse("01234567-89AB-CDEF-0123-456789ABCDEF"), guid);
    // The standard byte form has the first three parts little-endian.
    auto bytes = guid.ToByteArray();
    EXPECT_EQ(bytes[0], 0x67);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0xab);
    EXPECT_EQ(bytes[6], 0xef);
    EXPECT_EQ(bytes[8], 0x01);
    EXPECT_EQ(HostGuid::FromBytes(bytes), guid);
}

class HostGuidParseRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(HostGuidParseRejects, MalformedText) { EXPECT_EQ(HostGuid::Parse(GetParam()), std::nullopt); }

// Among these are a brace left open, a "g" among the hex digits, round brackets and a last group
// one digit short. The text with its hyphens moved has the proper 36 characters, so a check of the
// length alone would let it through.
INSTANTIATE_TEST_SUITE_P(Texts, HostGuidParseRejects,
                         ::testing::Values("", "{01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdeg",
                                           "(01234567-89ab-cdef-0123-456789abcdef)", "0123456789ab-cdef-0123-456789abcdef-",
                                           "01234567-89ab-cdef-0123-456789abcde"));

TEST(DeviceHandleIdentity, NewHandleIsEmpty) {
    RecordingDeviceInformationWrapper handle;
    EXPECT_TRUE(handle.get_Guid().IsEmpty());
    EXPECT_TRUE(handle.ToString().empty());
    EXPECT_EQ(handle.get_Guid_Data4(), std::vector<uint8_t>(8, 0));
}

// The array has ten bytes and the last two, ee and ff, must show up nowhere: the fourth part takes
// the first eight and ignores the rest.
TEST(DeviceHandleIdentity, FourPartsRoundTripAndOnlyEightBytesAreRead) {
    RecordingDeviceInformationWrapper handle;
    const uint8_t ten[10] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xee, 0xff};
    handle.set_Guid(0xdeadbeefu, 0x1234, 0xfedc, ten);
    EXPECT_EQ(handle.get_Guid_Data1(), 0xdeadbeefu);
    EXPECT_EQ(handle.get_Guid_Data2(), 0x1234);
    EXPECT_EQ(handle.get_Guid_Data3(), 0xfedc);
    EXPECT_EQ(handle.get_Guid_Data4(), std::vector<uint8_t>(kData4, kData4 + 8));
    EXPECT_EQ(handle.get_Guid().ToString(), "{deadbeef-1234-fedc-0123-456789abcdef}");
    // The raw form is the same 16 bytes as the host value's standard form.
    GUID raw = handle.get_GUID();
    auto bytes = handle.get_Guid().ToByteArray();
    // Comparing raw memory works because the machine stores integers low byte first, which is also
    // the order of the standard byte form.
    EXPECT_EQ(std::memcmp(&raw, bytes.data(), sizeof raw), 0);
}

// Seven bytes are one too few. The first three arguments are valid, so a setter that stored them
// before checking the length would show in the last line, where the old identity must still be
// whole.
TEST(DeviceHandleIdentity, ShortData4ThrowsBeforeAnythingChanges) {
    RecordingDeviceInformationWrapper handle;
    handle.set_GUID(TestGuid(3));
    const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_THROW(handle.set_Guid(1u, 2, 3, seven), std::out_of_range);
    EXPECT_THROW(handle.set_Guid(1u, 2, 3, {}), std::out_of_range);
    EXPECT_EQ(handle.get_GUID(), TestGuid(3));
}

TEST(DeviceHandleIdentity, Data4IsANewArrayEachTime) {
    RecordingDeviceInformationWrapper handle;
    handle.set_GUID(TestGuid(2));
    auto first = handle.get_Guid_Data4();
    // Adding one changes the byte whatever its value, as 0xff wraps to 0. If the getter shared its
    // storage, the next read would show the change.
    first[0] = static_cast<uint8_t>(first[0] + 1);
    EXPECT_EQ(handle.get_Guid_Data4()[0], TestGuid(2).Data4[0]);
    EXPECT_EQ(handle.get_GUID(), TestGuid(2));
}

// The record is first changed and then destroyed while the handle lives on. The first pair of
// checks would catch a handle that reads through to the record, the second one that still needs it
// to exist.
TEST(DeviceHandleIdentity, HandleKeepsItsOwnCopyOfTheRecord) {
    auto record = std::make_unique<RecordingDeviceInformationNative>(TestGuid(1), "USB Microphone");
    RecordingDeviceInformationWrapper handle(record.get());
    record->set_GUID(TestGuid(2));
    record->set_Description("changed");
    EXPECT_EQ(handle.get_GUID(), TestGuid(1));
    EXPECT_EQ(handle.ToString(), u"USB Microphone");
    record.reset();
    EXPECT_EQ(handle.get_GUID(), TestGuid(1));
    EXPECT_EQ(handle.ToString(), u"USB Microphone");
}

TEST(DeviceHandleIdentity, NullRecordGivesAnEmptyHandle) {
    RecordingDeviceInformationWrapper handle(nullptr);
    EXPECT_TRUE(handle.get_Guid().IsEmpty());
    EXPECT_TRUE(handle.ToString().empty());
}

// Two devices besides the default entry: three entries per listing.
class DeviceListing : public ::testing::Test {
protected:
    void SetUp() override {
        device->SetDefaultDescription("Default capture");
        // System names are UTF-8 whatever the code page.
        device->SetDevices({{TestGuid(1), "Line In", "line_in.monitor"},
                            {TestGuid(2), "USB Microphone", "alsa_input.usb-\xe3\x83\x9e\xe3\x82\xa4\xe3\x82\xaf"}});
    }
    struct Entry {
        GUID id;
        std::u16string description;
        std::u16string systemName;
    };
    // What a listing must give, in order: the default entry first, with the null identity and no
    // system name, then the devices as they were set.
    const std::vector<Entry> expected_{{VelmoraNative::GUID_NULL, u"Default capture", u""},
                                       {TestGuid(1), u"Line In", u"line_in.monitor"},
                                       {TestGuid(2), u"USB Microphone", u"alsa_input.usb-マイク"}};
    ScriptedDevice device;
};

TEST_F(DeviceListing, CountIncludesTheDefaultEntry) { EXPECT_EQ(RecordingDeviceInformationWrapper::CountDevices(), 3); }

class DeviceListingInto : public DeviceListing, public ::testing::WithParamInterface<size_t> {};

// Each slot starts with the same old handle, so one that the listing passed over is noticed. Slots
// beyond the three entries must get new, empty handles and not keep the old one or become null.
TEST_P(DeviceListingInto, FillsEverySlot) {
    size_t length = GetParam();
    auto stale = std::make_shared<RecordingDeviceInformationWrapper>();
    stale->set_GUID(TestGuid(9));
    std::vector<Handle> slots(length, stale);
    RecordingDeviceInformationWrapper::EnumrateDevices(slots);
    for (size_t i = 0; i < length; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(slots[i], nullptr);
        EXPECT_NE(slots[i], stale);
        if (i < expected_.size()) {
            EXPECT_EQ(slots[i]->get_GUID(), expected_[i].id);
            EXPECT_EQ(slots[i]->ToString(), expected_[i].description);
            EXPECT_EQ(slots[i]->get_SystemName(), expected_[i].systemName);
        } else {
            EXPECT_TRUE(slots[i]->get_Guid().IsEmpty());
            EXPECT_TRUE(slots[i]->ToString().empty());
            EXPECT_TRUE(slots[i]->get_SystemName().empty());
        }
    }
    // Each slot needs a handle of its own: with a shared one, setting the identity through one
    // slot would change another.
    for (size_t i = 0; i < length; ++i)
        for (size_t j = i + 1; j < length; ++j) EXPECT_NE(slots[i], slots[j]) << i << " " << j;
}

// An empty array, one too short for the three entries, one that fits exactly and one with two
// slots to spare. With length 2 the third entry is simply left out.
INSTANTIATE_TEST_SUITE_P(Lengths, DeviceListingInto, ::testing::Values(0u, 2u, 3u, 5u));

TEST_F(DeviceListing, EmptyArrayStillListsOnce) {
    // The failure is spent by exactly one listing; the count then succeeds.
    device->Fail(VelmoraNative::CaptureOperation::Enumerate, VelmoraNative::E_FAIL, 1);
    // If an empty array made the call return early, the planned failure would still be waiting and
    // the count below would meet it.
    RecordingDeviceInformationWrapper::EnumrateDevices({});
    EXPECT_EQ(RecordingDeviceInformationWrapper::CountDevices(), 3);
}

struct ChoiceCase {
    const char* name;
    HostGuid wanted;
    GUID chosen;
    std::u16string description;
    std::u16string systemName;
};

class DeviceChoiceByIdentity : public DeviceListing, public ::testing::WithParamInterface<ChoiceCase> {};

// The handle starts with identity 7, which is not in the list, so a record that was kept can be
// told from one that was copied. A match replaces identity, description and system name together;
// without a match none of them changes.
TEST_P(DeviceChoiceByIdentity, CopiesTheMatchOrKeepsTheRecord) {
    const auto& c = GetParam();
    RecordingDeviceInformationWrapper handle;
    handle.set_GUID(TestGuid(7));
    handle.set_Device(c.wanted);
    EXPECT_EQ(handle.get_GUID(), c.chosen);
    EXPECT_EQ(handle.ToString(), c.description);
    EXPECT_EQ(handle.get_SystemName(), c.systemName);
}

INSTANTIATE_TEST_SUITE_P(
    Identities, DeviceChoiceByIdentity,
    ::testing::Values(ChoiceCase{"AllZeroIsTheDefaultEntry", HostGuid(), VelmoraNative::GUID_NULL, u"Default capture", u""},
                      ChoiceCase{"Listed", ToHostGuid(TestGuid(2)), TestGuid(2), u"USB Microphone", u"alsa_input.usb-マイク"},
                      ChoiceCase{"UnknownKeepsTheRecord", ToHostGuid(TestGuid(5)), TestGuid(7), u"", u""}),
    CaseName());

// The empty identity normally selects the default entry. With no default device there is no such
// entry to match, so the handle keeps what it had instead of being cleared.
TEST_F(DeviceListing, NoDevicesAtAllKeepsTheRecord) {
    device->SetDevices({});
    device->SetHasDefaultDevice(false);
    ASSERT_EQ(RecordingDeviceInformationWrapper::CountDevices(), 0);
    RecordingDeviceInformationWrapper handle;
    handle.set_GUID(TestGuid(7));
    handle.set_Device(HostGuid());
    EXPECT_EQ(handle.get_GUID(), TestGuid(7));
}

// The code page is switched before the listing, so that the six bytes are read as three two-byte
// characters; read as UTF-8 they would not be valid text.
TEST_F(DeviceListing, DescriptionsDecodeFromTheCodePage) {
    CodePageScope codePage("CP932");
    device->SetDevices({{TestGuid(1), "\x83\x7d\x83\x43\x83\x4e"}});  // マイク in Shift_JIS
    // Two slots, for the default entry and the one device; the device is therefore at index 1.
    std::vector<Handle> slots(2);
    RecordingDeviceInformationWrapper::EnumrateDevices(slots);
    EXPECT_EQ(slots[1]->ToString(), u"マイク");
}

}  // namespace
}  // namespace VelmoraTest
