#include "velmora/devices/recording_device_information_native.h"

#include <algorithm>
#include <memory>
#include <vector>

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
    : guid_(device ? device->guid_ : GUID_NULL), description_(device ? device->description_ : std::string()) {}

GUID RecordingDeviceInformationNative::get_GUID() const { return guid_; }

void RecordingDeviceInformationNative::set_GUID(const GUID& guid) { guid_ = guid; }

std::u16string RecordingDeviceInformationNative::get_Description() const {
    return AnsiToUtf16(description_.c_str());
}

void RecordingDeviceInformationNative::set_Description(const char* str) { description_ = str ? str : ""; }

bool RecordingDeviceInformationNative::DSCountProc(GUID*, const char*, const char*, void* lpContext) {
    ++*static_cast<int*>(lpContext);
    return true;
}

bool RecordingDeviceInformationNative::DSEnumProc(GUID* lpGuid, const char* lpcstrDescription, const char*,
                                                  void* lpContext) {
    GUID id = lpGuid ? *lpGuid : GUID_NULL;
    std::string description = lpcstrDescription ? lpcstrDescription : "";
    static_cast<RecordList*>(lpContext)->push_back(std::make_unique<RecordingDeviceInformationNative>(id, description));
    return true;
}

int RecordingDeviceInformationNative::CountDevices() {
    int count = 0;
    DirectSoundCaptureEnumerateA(&DSCountProc, &count);
    return count;
}

void RecordingDeviceInformationNative::EnumrateDevices(RecordingDeviceInformationNative** outlist, int capacity,
                                                       int& size) {
    RecordList list;
    DirectSoundCaptureEnumerateA(&DSEnumProc, &list);
    int placed = 0;
    if (outlist) {
        int n = std::min(static_cast<int>(list.size()), std::max(capacity, 0));
        for (; placed < n; ++placed) outlist[placed] = new RecordingDeviceInformationNative(list[placed].get());
    }
    size = placed;
}

}  // namespace VelmoraNative
