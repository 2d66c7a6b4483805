/*
 * Turns one verb call into one HTTP request and its JSON answer. The public calls all go through
 * Send, where a body pointer tells the methods that carry JSON from those that don't, and each
 * failure it detects leaves as a ClientError whose text is ready to print. No connection is kept
 * between calls; just the URL and the token are shared.
 */
#include "cli/api_client.h"

#include <httplib.h>

#include <cstdlib>

namespace VelmoraScheduler {

ApiClient::ApiClient(std::string url, std::string token) : url_(std::move(url)), token_(std::move(token)) {
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
}

std::string ApiClient::DefaultUrl() {
    // A variable that is set but empty counts as unset.
    if (const char* url = std::getenv("VELMORA_SCHEDULER_URL"); url && *url) return url;
    return "http://127.0.0.1:8431";
}

nlohmann::json ApiClient::Get(const std::string& path) { return Send("GET", path, nullptr); }
nlohmann::json ApiClient::Post(const std::string& path, const nlohmann::json& body) { return Send("POST", path, &body); }
nlohmann::json ApiClient::Patch(const std::string& path, const nlohmann::json& body) {
    return Send("PATCH", path, &body);
}
void ApiClient::Delete(const std::string& path) { Send("DELETE", path, nullptr); }

nlohmann::json ApiClient::Send(const std::string& method, const std::string& path, const nlohmann::json* body) {
    httplib::Client client(url_);
    if (!client.is_valid()) throw ClientError("not a service URL: " + url_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
    if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
    // Stays empty for GET and DELETE, which pass a null body and don't use this text.
    const std::string text = body ? body->dump() : std::string();
    httplib::Result result = method == "GET"     ? client.Get(path.c_str(), headers)
                             : method == "POST"  ? client.Post(path.c_str(), headers, text, "application/json")
                             : method == "PATCH" ? client.Patch(path.c_str(), headers, text, "application/json")
                                                 : client.Delete(path.c_str(), headers);
    if (!result)
        throw ClientError("cannot reach the service at " + url_ + " (" + httplib::to_string(result.error()) +
                          "); is it running? systemctl --user status velmora-scheduler");
    // Parsing without exceptions lets a non-JSON error page pass as a discarded value, so the
    // status check below can still report it; an empty body becomes null, which counts as a valid
    // answer.
    nlohmann::json answer = result->body.empty() ? nlohmann::json() : nlohmann::json::parse(result->body, nullptr, false);
    if (result->status >= 400) {
        std::string message = answer.is_object() && answer.contains("error") && answer["error"].is_string()
                                  ? answer["error"].get<std::string>()
                                  : "the service answered " + std::to_string(result->status);
        if (answer.is_object() && answer.contains("field") && answer["field"].is_string())
            message += " (" + answer["field"].get<std::string>() + ")";
        throw ClientError(message);
    }
    if (answer.is_discarded()) throw ClientError("the service's answer is not JSON");
    return answer;
}

}  // namespace VelmoraScheduler
