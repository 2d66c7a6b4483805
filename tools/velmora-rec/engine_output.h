// Where the engine's words for the person go, all to standard error: each
// error box as it is shown (its text exactly, in the locale's character
// set), followed by the `hint:` lines that say what was wrong and what to
// do; each event of a run as one line as it happens; and, on request, the
// trace lines. Boxes and events are told apart by their stable kinds, never
// by their texts.
#pragma once

#include <velmora/host/platform_hooks.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VelmoraRec {

class EngineOutput;

struct EngineOutputOptions {
    // The hint lines (each without "hint: ", in UTF-8) after a box of this
    // kind; called on the thread that shows the box.
    std::function<std::vector<std::string>(VelmoraNative::RecordingEventKind, const EngineOutput&)> hints;
    bool trace = false;
};

// Installs the handlers for as long as the object lives.
class EngineOutput {
public:
    explicit EngineOutput(EngineOutputOptions options);
    ~EngineOutput();

    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;

    // Whether a box or event said the recording lost audio or could not
    // write it (inserted silence, failed writes, an incomplete file). With
    // `closeCompletedLate`, a close that failed does not count: the disk
    // took the end of the file later after all.
    bool RunWasUnclean(bool closeCompletedLate = false) const;
    // Readable once the end of a file left to the engine's writer at Stop
    // came (FileCompletedLate or FileFailedLate); -1 when no descriptor
    // could be made. Read it empty before looking at LateEnd.
    int LateEndDescriptor() const { return lateEndSignal_; }
    void ClearLateEndDescriptor() const;
    // That end's kind for `job`, once it came.
    std::optional<VelmoraNative::RecordingEventKind> LateEnd(uint64_t job) const;
    // The last trace line of the ALSA back-end that says it could not open
    // a device, empty when none.
    std::string LastDeviceOpenFailure() const;

private:
    void Show(const VelmoraNative::RecordingEvent& event);
    void Trace(std::string_view line);

    const EngineOutputOptions options_;
    mutable std::mutex mutex_;
    std::string lastDeviceOpenFailure_;  // guarded by mutex_
    bool unclean_ = false;               // guarded by mutex_
    bool closeFailed_ = false;           // guarded by mutex_
    std::map<uint64_t, VelmoraNative::RecordingEventKind> lateEnds_;  // guarded by mutex_
    const int lateEndSignal_;            // an eventfd
};

}  // namespace VelmoraRec
