// An error the API answers with: a status code, a message for a person and
// the JSON field at fault (empty when no one field is).
#pragma once

#include <stdexcept>
#include <string>

namespace VelmoraScheduler {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message, std::string field = {})
        : std::runtime_error(message), status_(status), field_(std::move(field)) {}
    int Status() const { return status_; }
    const std::string& Field() const { return field_; }

private:
    int status_;
    std::string field_;
};

}  // namespace VelmoraScheduler
