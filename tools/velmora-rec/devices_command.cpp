#include "devices_command.h"

#include <velmora/host/recording_device_information_wrapper.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "text_conversion.h"

namespace VelmoraRec {

int ListDevices() {
    using VelmoraNative::RecordingDeviceInformationWrapper;
    // One listing fills the slots: a device that appeared since the count is
    // left out, and the slots of devices gone since then hold empty records.
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> devices(
        static_cast<size_t>(std::max(RecordingDeviceInformationWrapper::CountDevices(), 0)));
    RecordingDeviceInformationWrapper::EnumrateDevices(devices);
    std::string out;
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& device = *devices[i];
        if (i > 0 && device.get_Guid().IsEmpty()) continue;
        out += device.get_Guid().ToString() + '\t' + HostToUtf8(device.ToString()) + '\n';
    }
    std::fputs(out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace VelmoraRec
