/*
 * Decides from the headers, method and path alone whether a request may go on. CheckRequest
 * applies its rules in a fixed order, Host name, bearer token, body length, then Origin and
 * content type for changing methods, and returns the error of the first rule broken or nothing.
 * What applies depends on the policy: listening on a wildcard address skips the Host rule, and
 * listening on loopback skips the token.
 */
#include "api/security.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace VelmoraScheduler {
namespace {

std::string Lower(std::string text) {
    // Through unsigned char, since tolower is undefined for most negative values.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "host:port", "[v6]:port", "host" -> host (brackets removed) and port text.
std::pair<std::string, std::string> SplitHost(const std::string& value) {
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives "::1" and "8080".
    if (!value.empty() && value.front() == '[') {
        auto close = value.find(']');
        if (close == std::string::npos) return {value, ""};
        std::string rest = value.substr(close + 1);
        return {value.substr(1, close - 1), rest.starts_with(":") ? rest.substr(1) : ""};
    }
    auto colon = value.rfind(':');
    if (colon == std::string::npos) return {value, ""};
    return {value.substr(0, colon), value.substr(colon + 1)};
}

bool Changing(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool TokensEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;  // no early exit: the time says nothing of the token
    // Differing bits pile up in `difference`, which stays 0 only if every byte matches.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool IsLoopbackAddress(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

std::optional<ApiError> CheckRequest(const httplib::Request& request, const SecurityPolicy& policy) {
    const std::string hostHeader = request.get_header_value("Host");
    auto [host, port] = SplitHost(Lower(hostHeader));
    const bool wildcard = policy.listenHost == "0.0.0.0" || policy.listenHost == "::";
    // Off loopback on every address the token guards; otherwise the name a
    // page elsewhere cannot take over.
    if (!wildcard) {
        bool named = host == "localhost" || host == Lower(policy.listenHost);
        // A Host without a port is accepted; one with a port must give the policy's.
        if (!named || (!port.empty() && port != std::to_string(policy.port)))
            return ApiError(403, "the Host header must name the listening address or localhost", "Host");
    }
    // The web page's own files hold no data and must load before the page can
    // ask for the token; everything under /api/ and every change needs it.
    const bool pageFile = (request.method == "GET" || request.method == "HEAD") && !request.path.starts_with("/api/");
    if (!policy.loopback && !pageFile) {
        const std::string authorization = request.get_header_value("Authorization");
        // "Bearer " is seven characters, and the rest is the token.
        if (!authorization.starts_with("Bearer ") || !TokensEqual(authorization.substr(7), policy.token))
            return ApiError(401, "a bearer token is required off loopback (see the token file in the state folder)",
                            "Authorization");
    }
    if (request.has_header("Content-Length")) {
        const std::string length = request.get_header_value("Content-Length");
        bool digits = !length.empty() && std::ranges::all_of(length, [](unsigned char c) { return std::isdigit(c); });
        if (!digits) return ApiError(400, "the Content-Length is not a number", "Content-Length");
        // Ten digits or more are refused before stoull, which so cannot overflow. 65536 passes and
        // 65537 does not.
        if (length.size() > 9 || std::stoull(length) > kMaxBody)
            return ApiError(413, "the body is larger than 64 KiB");
    }
    if (Changing(request.method)) {
        // A request without an Origin header, as programs other than browsers usually send it,
        // goes on to the type check.
        if (request.has_header("Origin")) {
            const std::string origin = Lower(request.get_header_value("Origin"));
            if (origin != "http://" + Lower(hostHeader))
                return ApiError(403, "changing requests from another origin are refused", "Origin");
        }
        if (request.method != "DELETE") {
            std::string type = Lower(request.get_header_value("Content-Type"));
            // Drops parameters, so "application/json; charset=utf-8" passes.
            type = type.substr(0, type.find(';'));
            if (type != "application/json")
                return ApiError(415, "changing requests must be sent as Content-Type: application/json",
                                "Content-Type");
        }
    }
    return std::nullopt;
}

}  // namespace VelmoraScheduler
