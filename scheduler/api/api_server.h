// The HTTP server: security checks before routing, the resources' routes,
// JSON for every error, and the web page's files at "/".
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/api_context.h"
#include "api/security.h"

namespace VelmoraScheduler {

struct ApiOptions {
    SecurityPolicy security;
    std::optional<std::filesystem::path> webDir;
    size_t threads = 32;  // event streams hold one each
};

class ApiServer {
public:
    ApiServer(ApiContext context, ApiOptions options);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Binds the listening socket; the port (useful with port 0). Throws on failure.
    int Bind();
    // Serves until Stop; call after Bind.
    void Serve();
    // From any thread: ends the event streams and the server.
    void Stop();

private:
    ApiContext context_;
    ApiOptions options_;
    httplib::Server server_;
};

}  // namespace VelmoraScheduler
