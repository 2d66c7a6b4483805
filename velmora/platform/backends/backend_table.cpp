/*
 * Pairs each kind of capture input with a function that makes its back-end and one that probes
 * whether it can be used. The automatic choice walks the rows forwards and takes the first listing
 * row whose probe succeeds; the lookup of an unknown identity walks them backwards. The rows
 * themselves hold no state: line-in's opened file and the installed scripted device are kept
 * elsewhere.
 */
#include "velmora/platform/backends/backend_table.h"

#include "velmora/platform/alsa/alsa_backend.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/line_in/line_in_backend.h"
#include "velmora/platform/pulse/pulse_backend.h"
#include "velmora/platform/pulse/pulse_link.h"

namespace VelmoraNative {
namespace {

std::shared_ptr<CaptureBackend> MakePulse(const CaptureInput&) { return std::make_shared<PulseCaptureBackend>(); }
bool ProbePulse(const CaptureInput&, std::string* why) { return PulseLink::Answers({}, why); }

std::shared_ptr<CaptureBackend> MakeAlsa(const CaptureInput&) { return std::make_shared<AlsaCaptureBackend>(); }
// `default` always exists; opening it says whether it works.
bool ProbeAlsa(const CaptureInput&, std::string*) { return true; }

std::shared_ptr<CaptureBackend> MakeLineIn(const CaptureInput& input) {
    if (input.kind != CaptureInputKind::LineInFile && input.kind != CaptureInputKind::LineInTone) return nullptr;
    return std::make_shared<LineInBackend>(input);
}
bool ProbeLineIn(const CaptureInput& input, std::string* why) {
    if (input.kind != CaptureInputKind::LineInFile && input.kind != CaptureInputKind::LineInTone) {
        if (why) *why = "no line-in chosen";
        return false;
    }
    // Opens the file, once, and keeps it for the first capture (a stream
    // cannot be opened twice).
    return PrepareLineIn(input, why);
}

// The scripted device is made by the test that drives it and installed.
std::shared_ptr<CaptureBackend> MakeScripted(const CaptureInput&) { return InstalledCaptureBackend(); }
bool ProbeScripted(const CaptureInput&, std::string* why) {
    if (InstalledCaptureBackend()) return true;
    if (why) *why = "no scripted device installed";
    return false;
}

// Order matters: "alsa" stays behind "pulse" because its probe always succeeds, so the automatic
// choice never gets past it. The last field is `lists`; false keeps line-in and scripted out of
// both walks, reachable only by name.
constexpr BackendRow kRows[] = {
    {"pulse", "PulseAudio server", &MakePulse, &ProbePulse, true},
    {"alsa", "ALSA", &MakeAlsa, &ProbeAlsa, true},
    {"line-in", "line-in", &MakeLineIn, &ProbeLineIn, false},
    {"scripted", "scripted device", &MakeScripted, &ProbeScripted, false},
};

}  // namespace

std::span<const BackendRow> BackendTable() { return kRows; }

// Matches the whole name, case included; the row returned is static, so the pointer stays good.
const BackendRow* FindBackendRow(std::string_view name) {
    for (const auto& row : kRows)
        if (row.name == name) return &row;
    return nullptr;
}

void ForgetLineInFile() { ForgetPreparedLineIn(); }

}  // namespace VelmoraNative
