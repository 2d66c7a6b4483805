// The capture devices present, as the host interface lists them, in the
// locale's character set.
#pragma once

#include <velmora/host/host_guid.h>

#include <string>
#include <vector>

namespace VelmoraRec {

struct PresentDevice {
    VelmoraNative::HostGuid guid;
    std::string description;
    std::string systemName;  // empty for the default device
};

// The default device (all-zero identity) first.
std::vector<PresentDevice> PresentDevices();

}  // namespace VelmoraRec
