/*
 * Checks a reservation field by field and reports a fault as the JSON field's name with a message
 * for the user. The checks look at the values alone; no file or device is opened. The planner
 * leans on the limits kept here: with at most 24 hours of programme and an hour of roll on each
 * side, a window is at most 26 hours long.
 */
#include "model/reservation.h"

#include <velmora/host/host_guid.h>

#include <algorithm>

namespace VelmoraScheduler {

// With no day flag set the reservation is a single one, held on its start date.
bool Reservation::Weekly() const { return std::ranges::any_of(days, [](bool day) { return day; }); }

bool IsLegalBitRate(int32_t kbps) {
    static constexpr int32_t kLegal[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return std::ranges::find(kLegal, kbps) != std::end(kLegal);
}

bool IsLegalMode(int32_t mode) { return mode >= 0 && mode <= 3; }

std::optional<FieldError> Validate(const Reservation& r) {
    // The first failing check returns, so of two faults the second shows once the first is
    // corrected.
    if (r.name.empty()) return FieldError{"name", "the name must not be empty"};
    // The name becomes part of a file name in the save location.
    if (r.name.find('/') != std::string::npos || r.name.find('\0') != std::string::npos)
        return FieldError{"name", "the name must not contain '/'"};
    if (r.duration <= std::chrono::seconds(0)) return FieldError{"duration", "the duration must be more than 0 seconds"};
    // Exactly 24 hours still passes.
    if (r.duration > kMaxDuration) return FieldError{"duration", "the duration must be at most 24 hours"};
    if (!IsLegalBitRate(r.bitRate))
        return FieldError{"bitrate", "the bit rate must be one of 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, "
                                     "224, 256, 320"};
    if (!IsLegalMode(r.mode))
        return FieldError{"mode", "the mode must be 0 (stereo), 1 (joint stereo), 2 (dual channel) or 3 (mono)"};
    // Empty text is allowed and stands for the default device. Other text must parse as an
    // identity, but whether that device is present is not asked here.
    if (!r.device.empty() && !VelmoraNative::HostGuid::Parse(r.device))
        return FieldError{"device", "the device must be an identity like {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"};
    if (r.preRoll < std::chrono::seconds(0) || r.preRoll > kMaxRoll)
        return FieldError{"pre_roll", "the pre-roll must be 0 to 3600 seconds"};
    if (r.postRoll < std::chrono::seconds(0) || r.postRoll > kMaxRoll)
        return FieldError{"post_roll", "the post-roll must be 0 to 3600 seconds"};
    if (r.keep < 0) return FieldError{"keep", "keep must be 0 (keep all) or more"};
    if (r.fileTemplate.empty()) return FieldError{"template", "the template must not be empty"};
    // The file is made directly in the save location: no template may name a
    // folder, least of all one above it.
    if (r.fileTemplate.find('/') != std::string::npos || r.fileTemplate.find('\0') != std::string::npos)
        return FieldError{"template", "the template must not contain '/': files go into the save location itself"};
    // These two hold no slash, yet they name the folder itself and its parent.
    if (r.fileTemplate == "." || r.fileTemplate == "..")
        return FieldError{"template", "the template must name a file"};
    if (r.saveLocation.empty()) return FieldError{"save_location", "the save location must not be empty"};
    if (!r.start.Date().ok()) return FieldError{"start", "the start is not a date"};
    return std::nullopt;
}

}  // namespace VelmoraScheduler
