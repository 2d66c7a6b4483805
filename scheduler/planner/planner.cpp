/*
 * Turns reservations into dated occurrences. A local start goes through ResolveLocal, At adds the
 * duration and the rolls as elapsed seconds, and Meets keeps what touches the span asked for. The
 * version for several reservations and Overlapping both build on the one for a single reservation,
 * so the same rules decide which occurrences they see.
 */
#include "planner/planner.h"

#include <algorithm>
#include <tuple>

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

Occurrence At(const Reservation& r, Instant start) {
    Instant end = start + r.duration;
    // A 20:00 start with 3600 s, a pre-roll of 60 s and a post-roll of 120 s gives a window from
    // 19:59 to 21:02.
    return {r.id, start, end, start - r.preRoll, end + r.postRoll};
}

// A window that ends exactly at `from`, or starts exactly at `to`, does not meet the span.
bool Meets(const Occurrence& o, Instant from, Instant to) { return o.windowEnd > from && o.windowStart < to; }

// The day whose flag a programme on `date` answers to: a night programme
// (before 05:00) belongs to the previous day's schedule, as in the file name.
weekday BroadcastWeekday(const Reservation& r, sys_days date) {
    // A night programme at 04:59 on a Tuesday answers to Monday's flag, one at 05:00 to Tuesday's.
    bool night = r.nightProgramme && r.start.hour < 5;
    return weekday(night ? date - days(1) : date);
}

}  // namespace

std::vector<Occurrence> OccurrencesBetween(const Reservation& r, Instant from, Instant to) {
    std::vector<Occurrence> found;
    if (!r.enabled || r.duration <= seconds(0) || !r.start.Date().ok()) return found;
    if (!r.Weekly()) {
        Occurrence only = At(r, ResolveLocal(r.start));
        if (Meets(only, from, to)) found.push_back(only);
        return found;
    }
    // A window is at most a day plus two rolls long, so its local start date
    // lies within two days of the span's own dates.
    const sys_days first = std::max(sys_days(r.start.Date()), sys_days(ToLocal(from).Date()) - days(2));
    const sys_days last = sys_days(ToLocal(to).Date()) + days(2);
    for (sys_days date = first; date <= last; date += days(1)) {
        // c_encoding counts Sunday as 0, the same order as the day flags.
        if (!r.days[BroadcastWeekday(r, date).c_encoding()]) continue;
        LocalDateTime local = LocalDateTime::FromDateAndTime(year_month_day(date), r.start.TimeOfDay());
        Occurrence o = At(r, ResolveLocal(local));
        // If a zone change drops a whole local date, midnight on that date resolves to the same
        // instant as midnight on the next one; the comparison with the last find keeps a single
        // occurrence.
        if (Meets(o, from, to) && (found.empty() || found.back().start != o.start)) found.push_back(o);
    }
    return found;
}

std::vector<Occurrence> OccurrencesBetween(std::span<const Reservation> reservations, Instant from, Instant to) {
    std::vector<Occurrence> all;
    for (const Reservation& r : reservations) {
        auto some = OccurrencesBetween(r, from, to);
        all.insert(all.end(), some.begin(), some.end());
    }
    std::ranges::sort(all, [](const Occurrence& a, const Occurrence& b) {
        return std::tie(a.windowStart, a.reservation) < std::tie(b.windowStart, b.reservation);
    });
    return all;
}

std::vector<Occurrence> Overlapping(const Reservation& candidate, std::span<const Reservation> others, Instant from,
                                    Instant to) {
    std::vector<Occurrence> overlaps;
    const auto mine = OccurrencesBetween(candidate, from, to);
    if (mine.empty()) return overlaps;
    for (const Reservation& other : others) {
        // Keeps an edited reservation from clashing with its own saved form.
        if (other.id == candidate.id) continue;
        for (const Occurrence& theirs : OccurrencesBetween(other, from, to)) {
            // Each of theirs is listed once, however many of the candidate's windows it meets. A
            // window ending at 21:00 does not overlap one starting at 21:00.
            bool meets = std::ranges::any_of(mine, [&](const Occurrence& o) {
                return o.windowStart < theirs.windowEnd && theirs.windowStart < o.windowEnd;
            });
            if (meets) overlaps.push_back(theirs);
        }
    }
    std::ranges::sort(overlaps, [](const Occurrence& a, const Occurrence& b) { return a.windowStart < b.windowStart; });
    return overlaps;
}

}  // namespace VelmoraScheduler
