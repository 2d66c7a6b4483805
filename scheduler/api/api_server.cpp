/*
 * Configures an HTTP server in the constructor, then runs it in two steps: Bind settles the port,
 * and Serve blocks until Stop. Requests pass CheckRequest before routing. Handlers refer back to
 * this object's context and options, so it must outlive Serve.
 */
#include "api/api_server.h"

#include <stdexcept>

#include "api/http_helpers.h"
#include "api/routes.h"

namespace VelmoraScheduler {

ApiServer::ApiServer(ApiContext context, ApiOptions options)
    : context_(std::move(context)), options_(std::move(options)) {
    const size_t threads = options_.threads;
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_payload_max_length(kMaxBody);
    // Headers and body go out in separate writes: without this a small
    // answer waits for the client's delayed acknowledgement (40 ms).
    server_.set_tcp_nodelay(true);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (auto error = CheckRequest(req, options_.security)) {
            SendError(res, *error);
            // Handled ends the request here, so a refused one never reaches a route.
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body that has already been written is kept.
        if (!res.body.empty()) return;
        const char* message = res.status == 404   ? "not found"
                              : res.status == 413 ? "the body is larger than 64 KiB"
                              : res.status == 405 ? "method not allowed"
                                                  : "the request failed";
        SendError(res, ApiError(res.status, message));
    });
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, ApiError(500, "internal error"));
    });
    AddReservationRoutes(server_, context_);
    AddRecordingRoutes(server_, context_);
    AddStatusRoutes(server_, context_);
    AddEventRoutes(server_, context_);
    if (options_.webDir) server_.set_mount_point("/", options_.webDir->string());
}

ApiServer::~ApiServer() { Stop(); }

int ApiServer::Bind() {
    const std::string& host = options_.security.listenHost;
    int port = options_.security.port;
    // With port 0 the system picks one; bind_to_any_port returns it, or -1 on failure.
    bool bound = port == 0 ? (port = server_.bind_to_any_port(host)) > 0 : server_.bind_to_port(host, port);
    if (!bound) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(options_.security.port));
    // CheckRequest is given this same policy, so the real port must be in place before Serve takes
    // requests.
    options_.security.port = port;
    return port;
}

void ApiServer::Serve() { server_.listen_after_bind(); }

void ApiServer::Stop() {
    // Closing the hub first wakes event streams waiting in After; otherwise they could hold their
    // pool threads until the heartbeat timeout.
    context_.hub.Close();
    server_.stop();
}

}  // namespace VelmoraScheduler
