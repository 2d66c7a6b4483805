// A reserved programme as the user saved it, and the checks that need no
// file system (save-location roots are checked by the service).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model/local_time.h"

namespace VelmoraScheduler {

inline constexpr const char* kDefaultTemplate = "%file%_yyyymmdd";
inline constexpr std::chrono::seconds kMaxDuration = std::chrono::hours(24);
inline constexpr std::chrono::seconds kMaxRoll = std::chrono::hours(1);

struct Reservation {
    int64_t id = 0;
    std::string name;  // the reservation name, %file% in the template
    std::string saveLocation;
    std::string fileTemplate = kDefaultTemplate;
    LocalDateTime start;  // local time; the first date of a weekly reservation
    std::chrono::seconds duration{0};
    std::array<bool, 7> days{};  // Sunday first, as the ww token counts
    bool enabled = true;
    bool nightProgramme = true;  // before 05:00 the day flags name the previous (broadcast) day
    int32_t bitRate = 128;
    int32_t mode = 0;
    std::string device;  // registry text of the identity; empty or all-zero: the default device
    std::chrono::seconds preRoll{0};
    std::chrono::seconds postRoll{0};
    int32_t keep = 0;  // newest recordings to keep; 0 keeps all
    int32_t condition = 0;

    bool Weekly() const;
};

struct FieldError {
    std::string field;  // the JSON field at fault
    std::string message;
};

bool IsLegalBitRate(int32_t kbps);
bool IsLegalMode(int32_t mode);  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono

// Everything but the save location's place on disk.
std::optional<FieldError> Validate(const Reservation& reservation);

}  // namespace VelmoraScheduler
