/*
 * Translates the model's structs to the API's JSON and reads a reservation back from it. Reading
 * goes key by key through ReservationFromJson, where Field checks the JSON type and Integer adds
 * the range; a mismatch becomes an ApiError with status 400 that names the field. Writing and
 * reading share the same reservation keys, so the output of ReservationToJson can be fed back in,
 * with its id ignored.
 */
#include "api/json_codec.h"

#include "api/api_error.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

// Returns a reference into `body`, so the body must outlive it. The key has to be present, since
// at() throws the library's own exception for a missing one, which is not an ApiError; the callers
// pass keys taken from the body itself.
const Json& Field(const Json& body, const char* name, Json::value_t type, const char* what) {
    const Json& value = body.at(name);
    // The parser stores 5 as unsigned and -5 as signed, so a whole number may come as either; 5.0
    // is a float and is refused.
    bool ok = value.type() == type ||
              (type == Json::value_t::number_integer && value.type() == Json::value_t::number_unsigned);
    if (!ok) throw ApiError(400, std::string(name) + " must be " + what, name);
    return value;
}

int64_t Integer(const Json& body, const char* name, int64_t low, int64_t high) {
    const Json& value = Field(body, name, Json::value_t::number_integer, "a whole number");
    // Checked before the signed read: 18446744073709551615 would become -1 as an int64_t and could
    // pass as in range. The cast needs `high` not to be negative.
    if (value.type() == Json::value_t::number_unsigned && value.get<uint64_t>() > static_cast<uint64_t>(high))
        throw ApiError(400, std::string(name) + " is out of range", name);
    int64_t number = value.get<int64_t>();
    if (number < low || number > high) throw ApiError(400, std::string(name) + " is out of range", name);
    return number;
}

}  // namespace

Json InstantToJson(const std::optional<Instant>& instant) {
    if (!instant) return nullptr;
    return FormatInstant(*instant);
}

// `start` is written as local time without a zone, and the durations as bare counts, the forms
// ReservationFromJson parses.
Json ReservationToJson(const Reservation& r) {
    return {{"id", r.id},
            {"name", r.name},
            {"start", FormatLocalDateTime(r.start)},
            {"duration", r.duration.count()},
            {"days", r.days},
            {"enabled", r.enabled},
            {"night_programme", r.nightProgramme},
            {"bitrate", r.bitRate},
            {"mode", r.mode},
            {"device", r.device},
            {"save_location", r.saveLocation},
            {"template", r.fileTemplate},
            {"pre_roll", r.preRoll.count()},
            {"post_roll", r.postRoll.count()},
            {"keep", r.keep},
            {"condition", r.condition}};
}

// `r` comes in as the base and is a copy, so a key left out keeps the base's value and a throw
// halfway leaves the caller's object as it was.
Reservation ReservationFromJson(const Json& body, Reservation r, bool requireCore) {
    if (!body.is_object()) throw ApiError(400, "the body must be a JSON object");
    if (requireCore)
        for (const char* name : {"name", "start", "duration"})
            if (!body.contains(name)) throw ApiError(400, std::string(name) + " is required", name);
    // Counts are bounded to what an int32_t can hold, so the casts below lose nothing; whether a
    // negative one makes sense is left to Validate.
    constexpr int64_t kInt32Max = 2147483647;
    for (const auto& [key, value] : body.items()) {
        const char* k = key.c_str();
        if (key == "id") continue;  // the path names it
        if (key == "name") r.name = Field(body, k, Json::value_t::string, "text").get<std::string>();
        else if (key == "start") {
            auto text = Field(body, k, Json::value_t::string, "a local time YYYY-MM-DDTHH:MM:SS").get<std::string>();
            auto start = ParseLocalDateTime(text);
            if (!start) throw ApiError(400, "start must be a local time YYYY-MM-DDTHH:MM:SS", "start");
            r.start = *start;
        } else if (key == "duration") r.duration = seconds(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "days") {
            // The days are replaced as a whole: a list of six, or a null, is refused rather than
            // merged with the base's days.
            if (!value.is_array() || value.size() != 7)
                throw ApiError(400, "days must be seven booleans, Sunday first", "days");
            for (size_t i = 0; i < 7; ++i) {
                if (!value[i].is_boolean()) throw ApiError(400, "days must be seven booleans, Sunday first", "days");
                r.days[i] = value[i].get<bool>();
            }
        } else if (key == "enabled") r.enabled = Field(body, k, Json::value_t::boolean, "true or false").get<bool>();
        else if (key == "night_programme")
            r.nightProgramme = Field(body, k, Json::value_t::boolean, "true or false").get<bool>();
        else if (key == "bitrate") r.bitRate = static_cast<int32_t>(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "mode") r.mode = static_cast<int32_t>(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "device") r.device = Field(body, k, Json::value_t::string, "text").get<std::string>();
        else if (key == "save_location")
            r.saveLocation = Field(body, k, Json::value_t::string, "text").get<std::string>();
        else if (key == "template") r.fileTemplate = Field(body, k, Json::value_t::string, "text").get<std::string>();
        else if (key == "pre_roll") r.preRoll = seconds(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "post_roll") r.postRoll = seconds(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "keep") r.keep = static_cast<int32_t>(Integer(body, k, -kInt32Max, kInt32Max));
        else if (key == "condition") r.condition = static_cast<int32_t>(Integer(body, k, -kInt32Max - 1, kInt32Max));
        else throw ApiError(400, "unknown field " + key, key);
    }
    return r;
}

Json RecordingToJson(const Recording& r) {
    // A recording without events gives [] and not null.
    Json events = Json::array();
    for (const auto& e : r.events) events.push_back({{"kind", e.kind}, {"time", FormatInstant(e.time)}, {"text", e.text}});
    return {{"id", r.id},
            {"reservation", r.reservation},
            {"name", r.name},
            {"status", StatusName(r.status)},
            {"scheduled_start", FormatInstant(r.scheduledStart)},
            {"scheduled_end", FormatInstant(r.scheduledEnd)},
            {"started", InstantToJson(r.started)},
            {"stopped", InstantToJson(r.stopped)},
            {"file", r.file},
            {"bytes", r.bytes},
            {"silence_inserted", r.silenceInserted},
            {"bytes_lost", r.bytesLost},
            {"seconds_missed", r.secondsMissed},
            {"events", events}};
}

Json OccurrenceToJson(const Occurrence& o, const std::string& name) {
    return {{"reservation", o.reservation},     {"name", name},
            {"start", FormatInstant(o.start)},  {"end", FormatInstant(o.end)},
            {"window_start", FormatInstant(o.windowStart)}, {"window_end", FormatInstant(o.windowEnd)}};
}

}  // namespace VelmoraScheduler
