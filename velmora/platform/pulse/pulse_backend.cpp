/*
 * Answers capture requests by asking the PulseAudio server through the shared link; the class
 * keeps no list of sources between calls. A source is known outside by a GUID derived from its
 * name; to find it again, the sources are listed and each name's GUID is compared. Open and Reopen
 * both end in OpenOn and differ only in that Reopen's connection attempt can be cancelled. A
 * server that cannot be reached shows up as an empty list, a generic description or
 * DSERR_NODRIVER.
 */
#include "velmora/platform/pulse/pulse_backend.h"

#include "velmora/platform/capture/device_identity.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/pulse/pulse_connection.h"
#include "velmora/platform/pulse/pulse_stream.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

GUID SourceIdentity(const std::string& name) { return DeviceIdentity("pulse:" + name); }

std::shared_ptr<PulseLink> Link(const std::string& server, const std::atomic<bool>* cancel = nullptr) {
    std::string why;
    auto link = PulseLink::Acquire(server, kPulseServerLimit, &why, cancel);
    if (!link && TraceListening()) TraceLine("pulse: no server: " + why);
    return link;
}

PulseLink::Clock::time_point Deadline() { return PulseLink::Clock::now() + kPulseServerLimit; }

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
    auto link = Link(server_);
    if (!link) return std::nullopt;
    return ListSources(*link, Deadline());
}

std::string PulseCaptureBackend::DefaultDescription() {
    auto link = Link(server_);
    if (!link) return "Default source";
    auto deadline = Deadline();
    // One deadline covers both queries, so together they get five seconds, not five each.
    auto name = DefaultSourceName(*link, deadline);
    auto sources = ListSources(*link, deadline);
    if (name && sources)
        for (const auto& source : *sources)
            if (source.name == *name) return Utf8ToAnsi("Default source (" + source.description + ")");
    return "Default source";
}

std::vector<CaptureDeviceEntry> PulseCaptureBackend::Devices() {
    std::vector<CaptureDeviceEntry> entries;
    if (auto sources = Sources())
        for (const auto& source : *sources)
            entries.push_back({SourceIdentity(source.name), Utf8ToAnsi(source.description), source.name});
    return entries;
}

bool PulseCaptureBackend::HasDevice(const GUID& id) {
    // The default source needs no listing; the answer may be up to a second old.
    if (IsNullGuid(id)) return PulseLink::Answers(server_);
    if (auto sources = Sources())
        for (const auto& source : *sources)
            if (SourceIdentity(source.name) == id) return true;
    return false;
}

HRESULT PulseCaptureBackend::OpenOn(std::shared_ptr<PulseLink> link, const GUID& id, const CaptureFormat& format,
                                    size_t periodBytes, std::unique_ptr<CaptureStream>& stream) {
    // Link gives null when no server answered, and both callers leave that check to this place.
    if (!link) return DSERR_NODRIVER;
    // Stays empty for the null identity, which names no source in particular.
    std::string name;
    if (!IsNullGuid(id)) {
        auto sources = ListSources(*link, Deadline());
        if (!sources) return DSERR_NODRIVER;
        for (const auto& source : *sources)
            if (SourceIdentity(source.name) == id) name = source.name;
        // The source may have gone since its identity was handed out.
        if (name.empty()) return DSERR_NODRIVER;
    }
    return PulseCaptureStream::Open(std::move(link), name, format, periodBytes, stream);
}

HRESULT PulseCaptureBackend::Open(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                                  std::unique_ptr<CaptureStream>& stream) {
    return OpenOn(Link(server_), id, format, periodBytes, stream);
}

HRESULT PulseCaptureBackend::Reopen(const GUID& id, const CaptureFormat& format, size_t periodBytes,
                                    std::unique_ptr<CaptureStream>& stream, const std::atomic<bool>& cancel) {
    // The flag cuts short the connection attempt only; the listing and stream set-up after it do
    // not see it.
    return OpenOn(Link(server_, &cancel), id, format, periodBytes, stream);
}

}  // namespace VelmoraNative
