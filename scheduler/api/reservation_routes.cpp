// /api/reservations, /api/upcoming, /api/export, /api/import.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "api/http_helpers.h"
#include "api/routes.h"
#include "common/log.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;
// How far ahead the answer to a save looks for overlaps; later ones are not reported.
constexpr auto kOverlapHorizon = days(14);

Instant Now() { return floor<seconds>(system_clock::now()); }

// There must be at least one root, because front() of an empty list is undefined.
Reservation Defaults(const ApiContext& context) {
    Reservation r;
    r.saveLocation = context.roots.Roots().front().string();
    return r;
}

// Checks the values and the save location, which it stores resolved.
Reservation Checked(const ApiContext& context, Reservation r) {
    if (auto error = Validate(r)) throw ApiError(400, error->message, error->field);
    auto resolved = context.roots.Resolve(r.saveLocation);
    if (!resolved) {
        std::string roots;
        for (const auto& root : context.roots.Roots()) roots += (roots.empty() ? "" : ", ") + root.string();
        throw ApiError(400, "the save location must be an absolute path inside the recordings roots (" + roots + ")",
                       "save_location");
    }
    r.saveLocation = resolved->string();
    return r;
}

// Answers a create or change with the reservation as saved plus its overlaps in the coming days.
// Overlaps are only reported here, after the save has been made; they do not refuse it.
Json WithOverlaps(const ApiContext& context, const Reservation& r) {
    const auto all = context.store.Reservations();
    Json overlaps = Json::array();
    const Instant now = Now();
    for (const Occurrence& o : Overlapping(r, all, now, now + kOverlapHorizon)) {
        // Names are looked up in the same snapshot the overlaps were computed from; an id not in
        // it gets an empty name.
        auto other = std::ranges::find(all, o.reservation, &Reservation::id);
        overlaps.push_back(OccurrenceToJson(o, other == all.end() ? "" : other->name));
    }
    Json body = ReservationToJson(r);
    body["overlaps"] = overlaps;
    return body;
}

// Follows every change made by the routes below. Call it after the store has been written, since
// clients reading again on the event, and the runner planning anew, should find the new state.
void Saved(ApiContext& context, int64_t id, const char* what) {
    LogLine("reservation " + std::to_string(id) + ": " + what);
    context.hub.Publish("reservations", Json{{"id", id}, {"change", what}}.dump());
    context.runner.Replan();
}

// The list as sent, kept until the reservations change: it is read far
// more often (every page load, every client) than it is changed.
class ListCache {
public:
    // The lock is held while the list is built, so requests arriving together wait for one build
    // and share its text.
    std::string Get(Store& store) {
        std::lock_guard lock(mutex_);
        // Read the version first: a change meanwhile leaves the text older
        // than the version it is kept under for one request at most.
        const uint64_t version = store.ReservationsVersion();
        // text_ is empty until the first call, which therefore builds even when the store's
        // version is 0, the initial version_.
        if (!text_ || version != version_) {
            Json list = Json::array();
            for (const Reservation& r : store.Reservations()) list.push_back(ReservationToJson(r));
            // The same dump settings as SendJson, because the route sends this text without going
            // through it.
            text_ = list.dump(-1, ' ', false, Json::error_handler_t::replace);
            version_ = version;
        }
        return *text_;
    }

private:
    std::mutex mutex_;
    std::optional<std::string> text_;
    uint64_t version_ = 0;
};

}  // namespace

void AddReservationRoutes(httplib::Server& server, ApiContext& context) {
    auto cache = std::make_shared<ListCache>();
    // The cache is captured by value: the shared pointer keeps it alive after this function
    // returns and lets the requests use one cache.
    server.Get("/api/reservations", Guarded([&context, cache](const httplib::Request&, httplib::Response& res) {
                   res.set_content(cache->Get(context.store), "application/json");
               }));
    server.Post("/api/reservations", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                    Reservation r = Checked(context, ReservationFromJson(ParseBody(req), Defaults(context), true));
                    r.id = context.store.AddReservation(r);
                    Saved(context, r.id, "created");
                    SendJson(res, 201, WithOverlaps(context, r));
                }));
    server.Get(R"(/api/reservations/(\d+))", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                   auto r = context.store.FindReservation(PathId(req));
                   if (!r) throw ApiError(404, "no such reservation");
                   SendJson(res, 200, ReservationToJson(*r));
               }));
    // PUT and PATCH share one handler body. `replace` is captured by value, as this call's
    // argument is gone when the handler runs.
    auto change = [&](bool replace) {
        return Guarded([&context, replace](const httplib::Request& req, httplib::Response& res) {
            const int64_t id = PathId(req);
            auto existing = context.store.FindReservation(id);
            if (!existing) throw ApiError(404, "no such reservation");
            // PUT starts from the defaults, so optional fields left out are reset, and it requires
            // name, start and duration. PATCH starts from the stored reservation: a body of
            // {"enabled": false} overrides that field alone, while as a PUT it gets a 400 because
            // the name is missing.
            Reservation base = replace ? Defaults(context) : *existing;
            Reservation r = Checked(context, ReservationFromJson(ParseBody(req), base, replace));
            // Set last from the path: the defaults are given no id above, and one in the body is
            // ignored.
            r.id = id;
            // The reservation may have been deleted since it was found above.
            if (!context.store.ReplaceReservation(r)) throw ApiError(404, "no such reservation");
            Saved(context, id, "changed");
            SendJson(res, 200, WithOverlaps(context, r));
        });
    };
    server.Put(R"(/api/reservations/(\d+))", change(true));
    server.Patch(R"(/api/reservations/(\d+))", change(false));
    server.Delete(R"(/api/reservations/(\d+))", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                      const int64_t id = PathId(req);
                      if (!context.store.DeleteReservation(id)) throw ApiError(404, "no such reservation");
                      Saved(context, id, "deleted");
                      res.status = 204;
                  }));
    server.Get("/api/upcoming", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                   const int64_t hours = QueryInteger(req, "hours", 1, 24 * 31).value_or(24);
                   const auto all = context.store.Reservations();
                   const Instant now = Now();
                   Json list = Json::array();
                   for (const Occurrence& o : OccurrencesBetween(all, now, now + std::chrono::hours(hours))) {
                       auto r = std::ranges::find(all, o.reservation, &Reservation::id);
                       list.push_back(OccurrenceToJson(o, r->name));
                   }
                   SendJson(res, 200, list);
               }));
    server.Get("/api/export", Guarded([&](const httplib::Request&, httplib::Response& res) {
                   Json list = Json::array();
                   for (const Reservation& r : context.store.Reservations()) {
                       Json one = ReservationToJson(r);
                       // Ids are left out, as the import answers with ids from the store it writes
                       // to.
                       one.erase("id");
                       list.push_back(one);
                   }
                   SendJson(res, 200, {{"velmora_scheduler_export", 1}, {"reservations", list}});
               }));
    server.Post("/api/import", Guarded([&](const httplib::Request& req, httplib::Response& res) {
                    Json body = ParseBody(req);
                    // The order counts: contains() comes before the [] lookup, which would add a
                    // missing key to this non-const body as null.
                    if (!body.is_object() || !body.contains("reservations") || !body["reservations"].is_array())
                        throw ApiError(400, "an export has a list of reservations", "reservations");
                    std::vector<Reservation> all;
                    size_t index = 0;
                    for (const Json& one : body["reservations"]) {
                        // Every entry is read and checked before anything is stored, so one bad
                        // entry refuses the whole import. Its place, counted from 0, is put before
                        // the message: a third entry lacking only its start gives "reservation 2:
                        // start is required".
                        try {
                            all.push_back(Checked(context, ReservationFromJson(one, Defaults(context), true)));
                        } catch (const ApiError& error) {
                            throw ApiError(error.Status(),
                                           "reservation " + std::to_string(index) + ": " + error.what(),
                                           error.Field());
                        }
                        ++index;
                    }
                    auto ids = context.store.ImportReservations(all);
                    for (int64_t id : ids) Saved(context, id, "imported");
                    SendJson(res, 201, {{"imported", ids}});
                }));
}

}  // namespace VelmoraScheduler
