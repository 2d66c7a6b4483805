/*
 * Keeps one process-wide map from identity to route, guarded by a single mutex; a later listing
 * overwrites an entry, and nothing removes one.
 */
#include "velmora/platform/backends/device_routes.h"

#include <cstring>
#include <map>
#include <mutex>

namespace VelmoraNative {
namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::mutex routesMutex;
std::map<GUID, DeviceRoute, GuidLess> routes;  // guarded by routesMutex

}  // namespace

void RememberRoute(const GUID& id, DeviceRoute route) {
    std::lock_guard lock(routesMutex);
    routes[id] = std::move(route);
}

std::optional<DeviceRoute> FindRoute(const GUID& id) {
    std::lock_guard lock(routesMutex);
    auto found = routes.find(id);
    if (found == routes.end()) return std::nullopt;
    // Returned as a copy, so another thread may overwrite the entry once the lock is gone.
    return found->second;
}

}  // namespace VelmoraNative
