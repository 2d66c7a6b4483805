/*
 * Collects the whole device table before writing it, and flushes so that a failed write turns into
 * exit status 1.
 */
#include "devices_command.h"

#include <cstdio>
#include <string>

#include "device_list.h"

namespace VelmoraRec {

int ListDevices() {
    std::string out;
    for (const auto& device : PresentDevices())
        out += device.guid.ToString() + '\t' + device.description + '\t' + device.systemName + '\n';
    std::fputs(out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace VelmoraRec
