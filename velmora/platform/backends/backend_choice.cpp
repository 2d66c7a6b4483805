#include "velmora/platform/backends/backend_choice.h"

#include "velmora/platform/line_in/line_in_backend.h"

#include <mutex>

#include "velmora/platform/backends/backend_table.h"
#include "velmora/platform/backends/device_routes.h"
#include "velmora/platform/capture/backend_source.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

std::mutex choiceMutex;
CaptureInput currentInput;                         // guarded by choiceMutex
std::shared_ptr<CaptureBackend> installedBackend;  // guarded by choiceMutex

bool IsLineIn(CaptureInputKind kind) {
    return kind == CaptureInputKind::LineInFile || kind == CaptureInputKind::LineInTone;
}

std::shared_ptr<CaptureBackend> Make(std::string_view row, const CaptureInput& input) {
    const BackendRow* found = FindBackendRow(row);
    return found ? found->make(input) : nullptr;
}

// Asks every back-end that lists devices of its own, the local ones first:
// a slow sound server then costs nothing for an ALSA identity.
std::optional<DeviceRoute> LookUp(const GUID& id, const CaptureInput& input) {
    auto table = BackendTable();
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
        if (!row->lists) continue;
        auto backend = row->make(input);
        if (!backend) continue;
        NoteListedDevices(*backend, backend->Devices());
        if (auto route = FindRoute(id)) return route;
    }
    return std::nullopt;
}

}  // namespace

bool SetCaptureInput(const CaptureInput& input, std::string* why) {
    // Opened before the lock: opening a file may take a while.
    if (IsLineIn(input.kind)) {
        std::string reason;
        if (!FindBackendRow("line-in")->probe(input, &reason)) {
            if (TraceListening()) TraceLine("capture: line-in refused, the input stays as it was: " + reason);
            if (why) *why = reason;
            return false;
        }
    } else {
        ForgetLineInFile();
    }
    std::lock_guard lock(choiceMutex);
    currentInput = input;
    return true;
}

CaptureInput CurrentCaptureInput() {
    std::lock_guard lock(choiceMutex);
    return currentInput;
}

void SetCaptureBackend(std::shared_ptr<CaptureBackend> backend) {
    std::lock_guard lock(choiceMutex);
    installedBackend = std::move(backend);
}

std::shared_ptr<CaptureBackend> InstalledCaptureBackend() {
    std::lock_guard lock(choiceMutex);
    return installedBackend;
}

// A new back-end on every call: a server that started or stopped, or a
// device plugged in, counts at once (the server's answer is remembered for
// about a second).
std::shared_ptr<CaptureBackend> ChooseCaptureBackend() {
    if (auto installed = InstalledCaptureBackend()) return installed;
    CaptureInput input = CurrentCaptureInput();
    switch (input.kind) {
    case CaptureInputKind::Alsa:
        return Make("alsa", input);
    case CaptureInputKind::Pulse:
        return Make("pulse", input);
    case CaptureInputKind::LineInFile:
    case CaptureInputKind::LineInTone:
        return Make("line-in", input);
    case CaptureInputKind::Automatic:
        break;
    }
    std::string passedOver;
    for (const auto& row : BackendTable()) {
        if (!row.lists) continue;
        std::string why;
        if (row.probe(input, &why)) {
            if (!passedOver.empty() && TraceListening())
                TraceLine("capture: " + passedOver + ", using " + std::string(row.what));
            return row.make(input);
        }
        passedOver += (passedOver.empty() ? "no " : "; no ") + std::string(row.what) + " (" + why + ")";
    }
    return Make("alsa", input);
}

std::shared_ptr<CaptureBackend> BackendForListing() { return ChooseCaptureBackend(); }

std::shared_ptr<CaptureBackend> BackendForDevice(const GUID& id) {
    if (auto installed = InstalledCaptureBackend()) return installed;
    CaptureInput input = CurrentCaptureInput();
    if (IsNullGuid(id) || IsLineIn(input.kind)) return ChooseCaptureBackend();
    auto route = FindRoute(id);
    if (!route) route = LookUp(id, input);
    if (route)
        if (auto backend = Make(route->backend, input)) return backend;
    // Nobody knows it: the automatic choice says it is not there.
    return ChooseCaptureBackend();
}

void NoteListedDevices(const CaptureBackend& backend, const std::vector<CaptureDeviceEntry>& devices) {
    for (const auto& device : devices) RememberRoute(device.id, {backend.Name(), device.systemName});
}

std::string CaptureDeviceSystemName(const GUID& id) {
    if (IsNullGuid(id)) return {};
    auto route = FindRoute(id);
    return route ? route->systemName : std::string();
}

}  // namespace VelmoraNative
