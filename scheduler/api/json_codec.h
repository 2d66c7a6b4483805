// The API's JSON forms of reservations, recordings and occurrences (the
// contract in the README), and reading a reservation from a request.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "model/recording.h"
#include "model/reservation.h"
#include "planner/planner.h"

namespace VelmoraScheduler {

using Json = nlohmann::json;

Json ReservationToJson(const Reservation& reservation);
// Reads the fields present in `body` over `base`; with `requireCore` the
// name, start and duration must be there. Throws ApiError (400, the field)
// on a field of the wrong type or form; the values are checked by Validate.
Reservation ReservationFromJson(const Json& body, Reservation base, bool requireCore);

Json RecordingToJson(const Recording& recording);
Json OccurrenceToJson(const Occurrence& occurrence, const std::string& name);
// Null for nothing.
Json InstantToJson(const std::optional<Instant>& instant);

}  // namespace VelmoraScheduler
