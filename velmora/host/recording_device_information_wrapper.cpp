/*
 * Wraps one native device record per handle and converts its identity and text for the host. A
 * record that comes from elsewhere is taken in by CopyThroughHost, so no two handles share one.
 * Listing goes from the native enumeration, through raw records owned here for a moment, to new
 * handles holding copies. Choosing a device by identity runs such a listing, searches it and
 * copies the match.
 */
#include "velmora/host/recording_device_information_wrapper.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "velmora/devices/recording_device_information_native.h"
#include "velmora/host/guid_conversion.h"
#include "velmora/host/host_text.h"

namespace VelmoraNative {
namespace {

// A new record with `source`'s identity and its description passed through
// host text, as the host would have seen and handed it back.
std::unique_ptr<RecordingDeviceInformationNative> CopyThroughHost(const RecordingDeviceInformationNative& source) {
    auto copy = std::make_unique<RecordingDeviceInformationNative>();
    // The round trip cuts the description at its first NUL and leaves it in the form the code page
    // conversions produce.
    copy->description_ = HostTextToNarrow(NarrowToHostText(source.description_));
    copy->set_GUID(source.get_GUID());
    copy->systemName_ = source.systemName_;  // UTF-8 throughout: no code page in its way
    return copy;
}

}  // namespace

// Starts with an empty record rather than a null pointer, because the accessors use device_
// without testing it.
RecordingDeviceInformationWrapper::RecordingDeviceInformationWrapper()
    : device_(std::make_unique<RecordingDeviceInformationNative>()) {}

// The record is only read; the caller still owns it and may release it afterwards.
RecordingDeviceInformationWrapper::RecordingDeviceInformationWrapper(const RecordingDeviceInformationNative* record)
    : device_(record ? CopyThroughHost(*record) : std::make_unique<RecordingDeviceInformationNative>()) {}

RecordingDeviceInformationWrapper::~RecordingDeviceInformationWrapper() { Finalize(); }

// Leaves device_ null, so the accessors must not be called after this.
void RecordingDeviceInformationWrapper::Finalize() { device_.reset(); }

GUID RecordingDeviceInformationWrapper::get_GUID() const { return device_->get_GUID(); }
void RecordingDeviceInformationWrapper::set_GUID(const GUID& guid) { device_->set_GUID(guid); }

HostGuid RecordingDeviceInformationWrapper::get_Guid() const { return ToHostGuid(device_->get_GUID()); }
void RecordingDeviceInformationWrapper::set_Guid(const HostGuid& guid) { device_->set_GUID(ToGuid(guid)); }

void RecordingDeviceInformationWrapper::set_Guid(uint32_t data1, uint16_t data2, uint16_t data3,
                                                 std::span<const uint8_t> data4) {
    // Checked first because first<8>() on a shorter span is undefined behaviour; throwing here
    // also leaves the record untouched.
    if (data4.size() < 8) throw std::out_of_range("data4 holds fewer than 8 bytes");
    set_Guid(HostGuid(data1, data2, data3, data4.first<8>()));
}

uint32_t RecordingDeviceInformationWrapper::get_Guid_Data1() const { return get_Guid().Data1(); }
uint16_t RecordingDeviceInformationWrapper::get_Guid_Data2() const { return get_Guid().Data2(); }
uint16_t RecordingDeviceInformationWrapper::get_Guid_Data3() const { return get_Guid().Data3(); }

std::vector<uint8_t> RecordingDeviceInformationWrapper::get_Guid_Data4() const {
    auto data4 = get_Guid().Data4();
    return {data4.begin(), data4.end()};
}

std::u16string RecordingDeviceInformationWrapper::ToString() const { return device_->get_Description(); }

std::u16string RecordingDeviceInformationWrapper::get_SystemName() const { return device_->get_SystemName(); }

int32_t RecordingDeviceInformationWrapper::CountDevices() { return RecordingDeviceInformationNative::CountDevices(); }

void RecordingDeviceInformationWrapper::EnumrateDevices(
    std::span<std::shared_ptr<RecordingDeviceInformationWrapper>> outlist) {
    // The listing writes a new record into each slot it fills without
    // looking at what was there, so it gets slots holding nothing.
    int capacity = static_cast<int>(std::min<size_t>(outlist.size(), INT_MAX));
    std::vector<RecordingDeviceInformationNative*> slots(static_cast<size_t>(capacity), nullptr);
    int found = 0;
    RecordingDeviceInformationNative::EnumrateDevices(slots.data(), capacity, found);
    // Takes ownership of the raw records the listing created. The handles below hold copies, so
    // these are freed on return.
    std::vector<std::unique_ptr<RecordingDeviceInformationNative>> records;
    records.reserve(static_cast<size_t>(found));
    for (int i = 0; i < found; ++i) records.emplace_back(slots[static_cast<size_t>(i)]);

    // All handles first, so that a failure leaves the caller's slots as they were.
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> handles;
    handles.reserve(outlist.size());
    // With four slots and two devices found, handles 0 and 1 copy the records and handles 2 and 3
    // are empty, so no slot is left null.
    for (size_t i = 0; i < outlist.size(); ++i)
        handles.push_back(i < records.size() ? std::make_shared<RecordingDeviceInformationWrapper>(records[i].get())
                                             : std::make_shared<RecordingDeviceInformationWrapper>());
    // Moving shared pointers cannot throw, so the slots are replaced together; a handle that was
    // in a slot loses that reference here.
    std::move(handles.begin(), handles.end(), outlist.begin());
}

void RecordingDeviceInformationWrapper::set_Device(const HostGuid& guid) {
    // A negative count would become a huge size, hence the max with 0. Counting and listing are
    // separate steps: a device that appears between them may not fit, and one that vanishes leaves
    // an empty record at the end.
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> devices(
        static_cast<size_t>(std::max(CountDevices(), 0)));
    EnumrateDevices(devices);
    // Each element can be dereferenced because EnumrateDevices fills every slot. If several
    // devices have this identity, the first in listing order wins.
    auto match = std::find_if(devices.begin(), devices.end(),
                              [&](const auto& device) { return device->get_Guid() == guid; });
    // The copy is complete before the old record is released, so a failed copy keeps the old one.
    if (match != devices.end()) device_ = CopyThroughHost(*(*match)->device_);
}

}  // namespace VelmoraNative
