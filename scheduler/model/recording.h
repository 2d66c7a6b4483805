// One recording of one occurrence, as the history keeps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/local_time.h"

namespace VelmoraScheduler {

enum class RecordingStatus { Recording, Complete, CompleteWithGaps, Failed, Interrupted, Missed };

std::string_view StatusName(RecordingStatus status);  // "recording", "complete", "complete-with-gaps", …
std::optional<RecordingStatus> ParseStatus(std::string_view name);

struct RecordingEventEntry {
    std::string kind;  // the engine's token ("device-lost", …), or ours ("status", "retry", "low-space", …)
    Instant time;
    std::string text;
};

struct Recording {
    int64_t id = 0;
    int64_t reservation = 0;
    std::string name;  // the reservation's name when it was recorded
    Instant scheduledStart;  // with the occurrence's reservation: the key, never recorded twice
    Instant scheduledEnd;
    std::optional<Instant> started;
    std::optional<Instant> stopped;
    std::string file;
    uint64_t bytes = 0;
    RecordingStatus status = RecordingStatus::Recording;
    double silenceInserted = 0;
    uint64_t bytesLost = 0;
    double secondsMissed = 0;  // late starts: the part of the window before the start
    std::vector<RecordingEventEntry> events;
};

}  // namespace VelmoraScheduler
