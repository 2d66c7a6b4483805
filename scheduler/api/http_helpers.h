// Small pieces every handler file uses: JSON answers, errors, bodies, ids.
#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "api/api_error.h"
#include "api/json_codec.h"

namespace VelmoraScheduler {

void SendJson(httplib::Response& response, int status, const Json& body);
void SendError(httplib::Response& response, const ApiError& error);
Json ParseBody(const httplib::Request& request);  // ApiError 400 on bad JSON
int64_t PathId(const httplib::Request& request, size_t index = 1);
// The query parameter as a whole number in [low, high]; `fallback` when absent.
std::optional<int64_t> QueryInteger(const httplib::Request& request, const char* name, int64_t low, int64_t high);

// Runs the handler, answering an ApiError (or any exception) as JSON.
httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler);

}  // namespace VelmoraScheduler
