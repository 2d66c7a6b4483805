/*
 * Keeps one capture device's identity and names, and builds such records from the DirectSound
 * capture enumeration. Counting and listing each run an enumeration of their own, passing a
 * callback and a pointer to their local result as its context. A device may come or go between the
 * two, so a count taken earlier is no promise of how many records a listing places.
 */
#include "velmora/devices/recording_device_information_native.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/dsound.h"

namespace VelmoraNative {
namespace {
using RecordList = std::vector<std::unique_ptr<RecordingDeviceInformationNative>>;
}

RecordingDeviceInformationNative::RecordingDeviceInformationNative() : guid_(GUID_NULL) {}

RecordingDeviceInformationNative::RecordingDeviceInformationNative(const GUID& guid, const std::string& description)
    : guid_(), description_(description) {
    guid_.Data1 = guid.Data1;
    guid_.Data2 = guid.Data2;
    guid_.Data3 = guid.Data3;
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), std::begin(guid_.Data4));
}

// A null record copies as an empty one rather than crashing.
RecordingDeviceInformationNative::RecordingDeviceInformationNative(const RecordingDeviceInformationNative* device)
    : guid_(device ? device->guid_ : GUID_NULL), description_(device ? device->description_ : std::string()),
      systemName_(device ? device->systemName_ : std::string()) {}

GUID RecordingDeviceInformationNative::get_GUID() const { return guid_; }

void RecordingDeviceInformationNative::set_GUID(const GUID& guid) { guid_ = guid; }

std::u16string RecordingDeviceInformationNative::get_Description() const {
    return AnsiToUtf16(description_.c_str());
}

// Expects text in the ANSI code page, as get_Description decodes it from there; null clears it.
void RecordingDeviceInformationNative::set_Description(const char* str) { description_ = str ? str : ""; }

std::u16string RecordingDeviceInformationNative::get_SystemName() const {
    // Held as UTF-8, unlike the description, so it must not go through the ANSI conversion.
    return Utf32ToUtf16(Utf8ToUtf32(systemName_));
}

bool RecordingDeviceInformationNative::DSCountProc(GUID*, const char*, const char*, void* lpContext) {
    // The context must be the `int` that CountDevices passes. Returning true asks for the next
    // device.
    ++*static_cast<int*>(lpContext);
    return true;
}

bool RecordingDeviceInformationNative::DSEnumProc(GUID* lpGuid, const char* lpcstrDescription, const char*,
                                                  void* lpContext) {
    // An entry without an identity is the default device, stored as GUID_NULL.
    GUID id = lpGuid ? *lpGuid : GUID_NULL;
    std::string description = lpcstrDescription ? lpcstrDescription : "";
    auto record = std::make_unique<RecordingDeviceInformationNative>(id, description);
    // The listing that calls us has just noted each device's system name.
    record->set_SystemName(CaptureDeviceSystemName(id));
    static_cast<RecordList*>(lpContext)->push_back(std::move(record));
    return true;
}

int RecordingDeviceInformationNative::CountDevices() {
    int count = 0;
    DirectSoundCaptureEnumerateA(&DSCountProc, &count);
    return count;
}

void RecordingDeviceInformationNative::EnumrateDevices(RecordingDeviceInformationNative** outlist, int capacity,
                                                       int& size) {
    // Owns the enumerated records and frees them on return, so the caller is given separate
    // copies.
    RecordList list;
    DirectSoundCaptureEnumerateA(&DSEnumProc, &list);
    int placed = 0;
    if (outlist) {
        // A negative capacity counts as zero. With three devices and room for two, the first two
        // are placed and `size` becomes 2.
        int n = std::min(static_cast<int>(list.size()), std::max(capacity, 0));
        for (; placed < n; ++placed) outlist[placed] = new RecordingDeviceInformationNative(list[placed].get());
    }
    // Also written when `outlist` is null, then as 0.
    size = placed;
}

}  // namespace VelmoraNative
