// What the HTTP handlers translate to: the store, the runner, the event hub
// and the recordings roots. The handlers decide nothing themselves.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "api/event_hub.h"
#include "api/recordings_roots.h"
#include "runner/runner.h"
#include "store/store.h"

namespace VelmoraScheduler {

struct ApiContext {
    Store& store;
    Runner& runner;
    EventHub& hub;
    const RecordingsRoots& roots;
    std::chrono::milliseconds heartbeat{15000};
};

}  // namespace VelmoraScheduler
