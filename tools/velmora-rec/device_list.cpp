#include "device_list.h"

#include <velmora/host/recording_device_information_wrapper.h>

#include <algorithm>
#include <memory>

#include "text_conversion.h"

namespace VelmoraRec {
std::vector<PresentDevice> PresentDevices() {
    using VelmoraNative::RecordingDeviceInformationWrapper;
    // One listing fills the slots: a device that appeared since the count is
    // left out, and the slots of devices gone since then hold empty records.
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> handles(
        static_cast<size_t>(std::max(RecordingDeviceInformationWrapper::CountDevices(), 0)));
    RecordingDeviceInformationWrapper::EnumrateDevices(handles);
    std::vector<PresentDevice> devices;
    for (size_t i = 0; i < handles.size(); ++i) {
        const auto& handle = *handles[i];
        if (i > 0 && handle.get_Guid().IsEmpty()) continue;
        devices.push_back({handle.get_Guid(), HostToLocale(handle.ToString()), HostToLocale(handle.get_SystemName())});
    }
    return devices;
}

}  // namespace VelmoraRec
