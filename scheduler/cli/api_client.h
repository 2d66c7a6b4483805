// The client's side of the API: finds the service (--server, then
// VELMORA_SCHEDULER_URL, then http://127.0.0.1:8431), sends JSON, and turns
// an error answer into a message naming the field.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace VelmoraScheduler {

class ClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ApiClient {
public:
    // token: sent as a bearer token when not empty (VELMORA_SCHEDULER_TOKEN).
    ApiClient(std::string url, std::string token);

    nlohmann::json Get(const std::string& path);
    nlohmann::json Post(const std::string& path, const nlohmann::json& body);
    nlohmann::json Patch(const std::string& path, const nlohmann::json& body);
    void Delete(const std::string& path);

    static std::string DefaultUrl();

private:
    nlohmann::json Send(const std::string& method, const std::string& path, const nlohmann::json* body);

    std::string url_;
    std::string token_;
};

}  // namespace VelmoraScheduler
