// /api/events: Server-Sent Events with ids that only grow, Last-Event-ID,
// a heartbeat, and "resync" when the client missed more than is kept.
#include "api/http_helpers.h"
#include "api/routes.h"

namespace VelmoraScheduler {

void AddEventRoutes(httplib::Server& server, ApiContext& context) {
    server.Get("/api/events", [&](const httplib::Request& req, httplib::Response& res) {
        uint64_t last = UINT64_MAX;
        if (req.has_header("Last-Event-ID")) {
            try {
                last = std::stoull(req.get_header_value("Last-Event-ID"));
            } catch (const std::exception&) {
                last = UINT64_MAX;  // not one of ours: resync
            }
        }
        res.set_header("Cache-Control", "no-store");
        auto cursor = std::make_shared<uint64_t>(req.has_header("Last-Event-ID") ? last : context.hub.Latest());
        // Sent at once, so that a client knows it is connected.
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream", [&context, cursor, first](size_t, httplib::DataSink& sink) {
                std::string text;
                if (*first) {
                    *first = false;
                    text = "retry: 3000\n: connected\n\n";
                    if (!sink.write(text.data(), text.size())) return false;
                }
                HubBatch batch = context.hub.After(*cursor, context.heartbeat);
                if (batch.closed) {
                    sink.done();
                    return true;
                }
                text.clear();
                if (batch.resync) {
                    text = "id: " + std::to_string(batch.last) + "\nevent: resync\ndata: {}\n\n";
                } else if (batch.events.empty()) {
                    text = ": heartbeat\n\n";
                } else {
                    for (const HubEvent& e : batch.events)
                        text += "id: " + std::to_string(e.id) + "\nevent: " + e.name + "\ndata: " + e.data + "\n\n";
                }
                *cursor = batch.last;
                return sink.write(text.data(), text.size());
            });
    });
}

}  // namespace VelmoraScheduler
