/*
 * Maps recording statuses to their text names and back through one table, so that both directions
 * agree.
 */
#include "model/recording.h"

#include <array>
#include <utility>

namespace VelmoraScheduler {
namespace {

// A new status needs a row here and a larger array size; without a row StatusName answers
// "unknown".
constexpr std::array<std::pair<RecordingStatus, std::string_view>, 6> kNames{{
    {RecordingStatus::Recording, "recording"},
    {RecordingStatus::Complete, "complete"},
    {RecordingStatus::CompleteWithGaps, "complete-with-gaps"},
    {RecordingStatus::Failed, "failed"},
    {RecordingStatus::Interrupted, "interrupted"},
    {RecordingStatus::Missed, "missed"},
}};

}  // namespace

std::string_view StatusName(RecordingStatus status) {
    for (auto [value, name] : kNames)
        if (value == status) return name;
    return "unknown";
}

std::optional<RecordingStatus> ParseStatus(std::string_view name) {
    for (auto [value, text] : kNames)
        if (text == name) return value;
    // That includes "unknown", which has no row and so does not parse back.
    return std::nullopt;
}

}  // namespace VelmoraScheduler
