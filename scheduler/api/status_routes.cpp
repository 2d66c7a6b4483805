// /api/devices, /api/status, /api/record-now.
#include <velmora/host/recording_device_information_wrapper.h>

#include <algorithm>
#include <mutex>

#include "api/http_helpers.h"
#include "api/routes.h"
#include "common/log.h"
#include "common/utf.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;


// The system's own name of a device, where the engine gives one.
template <class Device>
std::string SystemName(const Device& device) {
    // The check works because this is a template: the branch not taken is never instantiated, so a
    // Device without get_SystemName still compiles.
    if constexpr (requires { device.get_SystemName(); }) return Utf16ToUtf8(device.get_SystemName());
    else return {};
}

Json Devices() {
    static std::mutex listing;  // one listing at a time
    std::lock_guard lock(listing);
    using Device = VelmoraNative::RecordingDeviceInformationWrapper;
    // A negative count is taken as none; cast straight to size_t it would ask for a huge vector.
    // The slots start as null, and those left null are skipped below.
    std::vector<std::shared_ptr<Device>> devices(static_cast<size_t>(std::max(0, Device::CountDevices())));
    Device::EnumrateDevices(devices);
    Json list = Json::array();
    for (const auto& device : devices) {
        if (!device) continue;
        std::string description = Utf16ToUtf8(device->ToString());
        // An empty description is let through for the first entry only.
        if (description.empty() && !list.empty()) continue;  // a slot beyond the devices found
        list.push_back({{"id", device->get_Guid().ToString()},
                        {"description", description},
                        {"system_name", SystemName(*device)}});
    }
    return list;
}

uint64_t FileBytes(const std::string& path) {
    std::error_code error;
    // On failure file_size returns the largest value, so `error` is checked before the size is
    // used. An empty path or a file not there yet counts as 0 bytes.
    auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

void AddStatusRoutes(httplib::Server& server, ApiContext& context) {
    server.Get("/api/devices", Guarded([](const httplib::Request&, httplib::Response& res) {
                   SendJson(res, 200, Devices());
               }));
    server.Get("/api/status", Guarded([&](const httplib::Request&, httplib::Response& res) {
                   // One reading of the clock serves the elapsed times, the search and the
                   // reported time, so they agree.
                   const auto now = system_clock::now();
                   Json recording = Json::array();
                   for (const ActiveRecording& a : context.runner.Active()) {
                       // A recording that has not started yet reports 0; the max below also turns
                       // a negative time, after the clock was set back, into 0.
                       double elapsed = a.started ? duration<double>(now - *a.started).count() : 0.0;
                       recording.push_back({{"recording", a.recording},
                                            {"reservation", a.reservation},
                                            {"name", a.name},
                                            {"device", a.device},
                                            {"started", InstantToJson(a.started)},
                                            {"elapsed", std::max(0.0, elapsed)},
                                            {"bytes", FileBytes(a.file)},
                                            {"file", a.file},
                                            {"scheduled_end", FormatInstant(a.occurrence.end)},
                                            {"window_end", FormatInstant(a.occurrence.windowEnd)}});
                   }
                   // Stays null, and is sent so, when nothing is found in the eight days searched.
                   Json next = nullptr;
                   const auto all = context.store.Reservations();
                   const Instant at = floor<seconds>(now);
                   // A day at a time: the next one is usually within the first.
                   for (int day = 0; day < 8 && next.is_null(); ++day) {
                       // An occurrence 50 hours ahead is found when day is 2, the slice from 48 to
                       // 72 hours. Filling `next` ends both loops, the outer one through
                       // is_null().
                       for (const Occurrence& o :
                            OccurrencesBetween(all, at + days(day), at + days(day + 1))) {
                           // A window already open is not the next one; it may be among the
                           // recordings above.
                           if (o.windowStart <= at) continue;
                           auto r = std::ranges::find(all, o.reservation, &Reservation::id);
                           next = OccurrenceToJson(o, r->name);
                           break;
                       }
                   }
                   SendJson(res, 200,
                            {{"now", FormatInstant(at)},
                             {"time_zone", EffectiveTimeZone()},
                             {"recording", recording},
                             {"next", next}});
               }));
    server.Post("/api/record-now", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                    Json body = ParseBody(req);
                    if (!body.is_object()) throw ApiError(400, "the body must be a JSON object");
                    // The start is not asked for, as it is set below; sending one is refused
                    // rather than silently ignored.
                    for (const char* name : {"name", "duration"})
                        if (!body.contains(name)) throw ApiError(400, std::string(name) + " is required", name);
                    for (const char* refused : {"start", "days"})
                        if (body.contains(refused))
                            throw ApiError(400, std::string(refused) + " is not for record-now", refused);
                    // The base supplies what the body may not. Its start is rounded up, 12:00:00.3
                    // to 12:00:01, as rounding down would place it in the past.
                    Reservation base;
                    base.saveLocation = context.roots.Roots().front().string();
                    // The next whole second, so that the window is as long as asked.
                    base.start = ToLocal(ceil<seconds>(system_clock::now()));
                    // requireCore is false because the checks above cover name and duration, and
                    // the body cannot hold a start. The days stay as a new Reservation has them.
                    Reservation r = ReservationFromJson(body, base, false);
                    if (auto error = Validate(r)) throw ApiError(400, error->message, error->field);
                    auto resolved = context.roots.Resolve(r.saveLocation);
                    if (!resolved)
                        throw ApiError(400, "the save location must lie inside the recordings roots", "save_location");
                    r.saveLocation = resolved->string();
                    r.id = context.store.AddReservation(r);
                    LogLine("reservation " + std::to_string(r.id) + ": record now for " +
                            std::to_string(r.duration.count()) + " s");
                    context.hub.Publish("reservations", Json{{"id", r.id}, {"change", "created"}}.dump());
                    // Comes after AddReservation, so that planning anew can find the new
                    // reservation.
                    context.runner.Replan();
                    // Unlike a create through /api/reservations, this answer carries no overlaps.
                    SendJson(res, 201, ReservationToJson(r));
                }));
}

}  // namespace VelmoraScheduler
