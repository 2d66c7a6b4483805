// The planner: which occurrences reservations have in a span of time. Pure:
// the time is an argument, nothing is read from a clock, a file or a store.
//
// Each occurrence is identified by its reservation and its programme start
// instant, so that the runner never records one twice.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/local_time.h"
#include "model/reservation.h"

namespace VelmoraScheduler {

struct Occurrence {
    int64_t reservation = 0;
    Instant start;        // the programme's start
    Instant end;          // start + duration: elapsed time, across any change of offset
    Instant windowStart;  // start - pre-roll: when recording begins
    Instant windowEnd;    // end + post-roll: when it stops

    friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// The occurrences of an enabled reservation whose window meets [from, to),
// in order. A disabled reservation has none.
std::vector<Occurrence> OccurrencesBetween(const Reservation& reservation, Instant from, Instant to);

// Those of all the reservations, ordered by window start (then reservation).
std::vector<Occurrence> OccurrencesBetween(std::span<const Reservation> reservations, Instant from, Instant to);

// The occurrences of `others` (not `candidate` itself) whose windows overlap
// a window of `candidate` in [from, to): what the user should see when saving.
std::vector<Occurrence> Overlapping(const Reservation& candidate, std::span<const Reservation> others, Instant from,
                                    Instant to);

}  // namespace VelmoraScheduler
