/*
 * Turns PulseAudio's asynchronous introspection into plain return values. Each public call keeps a
 * result struct on its own stack, takes the link's lock, starts an operation whose callback fills
 * the struct, and waits for it until the deadline.
 */
#include "velmora/platform/pulse/pulse_sources.h"

namespace VelmoraNative {
namespace {

struct SourceListing {
    std::vector<PulseSource> sources;
    bool complete = false;
};

// Called once per source, then once with eol set.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    PulseCallbackScope scope;
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol) {
        // A negative eol means the query failed: the listing stays incomplete, and ListSources
        // returns nothing rather than the part received so far.
        listing->complete = eol > 0;
        return;
    }
    if (!info || !info->name) return;
    listing->sources.push_back(
        {info->name, info->description ? info->description : info->name, info->monitor_of_sink != PA_INVALID_INDEX});
}

struct ServerDefault {
    std::optional<std::string> source;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    PulseCallbackScope scope;
    auto* result = static_cast<ServerDefault*>(userdata);
    // An answer that names no default becomes an empty string; nullopt is left for a question that
    // got no answer.
    result->source = info && info->default_source_name ? info->default_source_name : "";
}

}  // namespace

std::optional<std::vector<PulseSource>> ListSources(const PulseLink& link, PulseLink::Clock::time_point deadline) {
    SourceListing listing;
    PulseLink::Lock lock(link);
    if (!link.Alive()) return std::nullopt;
    if (!link.Await(pa_context_get_source_info_list(link.Context(), OnSource, &listing), deadline) ||
        !listing.complete)
        return std::nullopt;
    return std::move(listing.sources);
}

std::optional<std::string> DefaultSourceName(const PulseLink& link, PulseLink::Clock::time_point deadline) {
    ServerDefault result;
    PulseLink::Lock lock(link);
    if (!link.Alive()) return std::nullopt;
    if (!link.Await(pa_context_get_server_info(link.Context(), OnServerInfo, &result), deadline))
        return std::nullopt;
    return result.source;
}

}  // namespace VelmoraNative
