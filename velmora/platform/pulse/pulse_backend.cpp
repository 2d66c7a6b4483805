#include "velmora/platform/pulse/pulse_backend.h"

#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/pulse/pulse_connection.h"
#include "velmora/platform/pulse/pulse_stream.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

// Long enough for a busy server, short enough that a machine without one
// does not stall the choice of a back-end.
constexpr std::chrono::milliseconds kConnectLimit{5000};  // see kServerProbeLimit
constexpr std::chrono::seconds kQueryLimit{5};

GUID SourceIdentity(const std::string& name) { return DeviceIdentity("pulse:" + name); }

std::unique_ptr<PulseConnection> Connect(const std::string& server) {
    auto connection = std::make_unique<PulseConnection>();
    std::string error;
    if (!connection->Connect(server, kConnectLimit, error)) {
        if (TraceListening()) TraceLine("pulse: no server: " + error);
        return nullptr;
    }
    return connection;
}

}  // namespace

bool PulseServerAnswers(const std::string& server, std::chrono::milliseconds limit, std::string* why) {
    PulseConnection connection;
    std::string error;
    bool answered = connection.Connect(server, limit, error);
    if (!answered && why) *why = error;
    return answered;
}

PulseCaptureBackend::PulseCaptureBackend(std::string server) : server_(std::move(server)) {}

std::optional<std::vector<PulseSource>> PulseCaptureBackend::Sources() {
    auto connection = Connect(server_);
    if (!connection) return std::nullopt;
    return ListSources(*connection, PulseConnection::Clock::now() + kQueryLimit);
}

std::string PulseCaptureBackend::DefaultDescription() {
    auto connection = Connect(server_);
    if (!connection) return "Default source";
    auto deadline = PulseConnection::Clock::now() + kQueryLimit;
    auto name = DefaultSourceName(*connection, deadline);
    auto sources = ListSources(*connection, deadline);
    if (name && sources)
        for (const auto& source : *sources)
            if (source.name == *name) return Utf8ToAnsi("Default source (" + source.description + ")");
    return "Default source";
}

std::vector<CaptureDeviceEntry> PulseCaptureBackend::Devices() {
    std::vector<CaptureDeviceEntry> entries;
    if (auto sources = Sources())
        for (const auto& source : *sources)
            entries.push_back({SourceIdentity(source.name), Utf8ToAnsi(source.description)});
    return entries;
}

bool PulseCaptureBackend::HasDevice(const GUID& id) {
    if (IsNullGuid(id)) return PulseServerAnswers(server_, kConnectLimit);
    if (auto sources = Sources())
        for (const auto& source : *sources)
            if (SourceIdentity(source.name) == id) return true;
    return false;
}

HRESULT PulseCaptureBackend::Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                                  std::unique_ptr<CaptureStream>& stream) {
    auto connection = Connect(server_);
    if (!connection) return DSERR_NODRIVER;
    std::string name;
    if (!IsNullGuid(id)) {
        auto sources = ListSources(*connection, PulseConnection::Clock::now() + kQueryLimit);
        if (!sources) return DSERR_NODRIVER;
        for (const auto& source : *sources)
            if (SourceIdentity(source.name) == id) name = source.name;
        if (name.empty()) return DSERR_NODRIVER;
    }
    return PulseCaptureStream::Open(std::move(connection), name, format, periodBytes, stream);
}

}  // namespace VelmoraNative
