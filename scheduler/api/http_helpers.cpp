/*
 * Reads ids, query numbers and bodies out of requests and writes answers and errors back as JSON.
 * The readers never touch the response: they throw an ApiError, which Guarded catches and hands to
 * SendError, so they belong inside a handler wrapped by Guarded.
 */
#include "api/http_helpers.h"

#include "common/log.h"

namespace VelmoraScheduler {

void SendJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    // Replacing invalid UTF-8 matters here: by default dump() throws on it, and one bad file name
    // would turn the whole answer into an error.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& response, const ApiError& error) {
    SendJson(response, error.Status(),
             {{"error", error.what()}, {"field", error.Field().empty() ? Json(nullptr) : Json(error.Field())}});
}

Json ParseBody(const httplib::Request& request) {
    Json body = Json::parse(request.body, nullptr, false);
    // An empty body also ends here, but a bare 5 or null is valid JSON and passes.
    if (body.is_discarded()) throw ApiError(400, "the body is not valid JSON");
    return body;
}

int64_t PathId(const httplib::Request& request, size_t index) {
    try {
        return std::stoll(request.matches[static_cast<long>(index)].str());
    } catch (const std::exception&) {
        // A digit string too long for 64 bits makes stoll throw, so it counts as an unknown id.
        throw ApiError(404, "no such id");
    }
}

std::optional<int64_t> QueryInteger(const httplib::Request& request, const char* name, int64_t low, int64_t high) {
    if (!request.has_param(name)) return std::nullopt;
    const std::string text = request.get_param_value(name);
    size_t used = 0;
    int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // "12abc" gives used 2 against a size of 5 and is refused.
    if (used == 0 || used != text.size() || value < low || value > high)
        throw ApiError(400, std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high),
                       name);
    return value;
}

httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        try {
            handler(request, response);
        } catch (const ApiError& error) {
            SendError(response, error);
        } catch (const std::exception& error) {
            LogLine("error in " + request.method + " " + request.path + ": " + error.what());
            SendError(response, ApiError(500, std::string("internal error: ") + error.what()));
        }
    };
}

}  // namespace VelmoraScheduler
