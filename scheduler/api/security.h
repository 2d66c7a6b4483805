// The checks every request passes before any handler: the Host header (no
// DNS rebinding), a bearer token off loopback, and for changing requests a
// JSON content type and no foreign Origin (no cross-site forms), and the
// body size.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "api/api_error.h"

namespace VelmoraScheduler {

inline constexpr size_t kMaxBody = 64 * 1024;

struct SecurityPolicy {
    std::string listenHost;  // as given: "127.0.0.1", "::1", "0.0.0.0", a name
    int port = 0;
    bool loopback = true;  // listening on loopback only
    std::string token;     // required as "Authorization: Bearer …" unless loopback
};

bool IsLoopbackAddress(const std::string& host);

// Nothing when the request may go on.
std::optional<ApiError> CheckRequest(const httplib::Request& request, const SecurityPolicy& policy);

}  // namespace VelmoraScheduler
