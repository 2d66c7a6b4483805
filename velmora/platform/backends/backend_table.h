// The capture back-ends, one row per kind: its name (the module a listing
// reports), how to make one, and whether it can be used now. Adding a
// back-end is a folder of its own beside alsa/ and pulse/, and a row here.
//
// Threads: any.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/capture/capture_backend.h"
#include "velmora/platform/capture/capture_input.h"

namespace VelmoraNative {

struct BackendRow {
    std::string_view name;
    std::string_view what;  // for people: "PulseAudio server", "ALSA", …
    // A back-end for `input` (only line-in rows read it); null when none can be made.
    std::shared_ptr<CaptureBackend> (*make)(const CaptureInput& input);
    // Whether the automatic choice may take it now; the reason for no goes to `why`.
    bool (*probe)(const CaptureInput& input, std::string* why);
    // Lists devices of its own, so that an identity it made can be looked up.
    bool lists;
};

// In the automatic choice's order of preference.
std::span<const BackendRow> BackendTable();
const BackendRow* FindBackendRow(std::string_view name);

// The line-in's probe opens the chosen file and keeps it for the first
// capture; another input chosen closes it.
void ForgetLineInFile();

}  // namespace VelmoraNative
