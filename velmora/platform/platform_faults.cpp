/*
 * Keeps an atomic count of the failures still due for each service, which ShouldFail uses up.
 */
#include "velmora/platform/platform_faults.h"

#include <array>
#include <atomic>

namespace VelmoraNative::PlatformFaults {
namespace {
std::array<std::atomic<int>, static_cast<int>(Service::Count)> remaining{};
}

void FailNext(Service service, int times) { remaining[static_cast<int>(service)] = times; }

void ClearAll() {
    for (auto& r : remaining) r = 0;
}

bool ShouldFail(Service service) {
    auto& r = remaining[static_cast<int>(service)];
    int current = r.load();
    while (current != 0) {
        // A count of 2 goes to 1 and then 0, so two calls fail; a negative one stays. A lost
        // exchange reloads current and tries again.
        int next = current < 0 ? current : current - 1;
        if (r.compare_exchange_weak(current, next)) return true;
    }
    return false;
}

}  // namespace VelmoraNative::PlatformFaults
