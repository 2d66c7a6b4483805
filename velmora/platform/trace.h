// Debug trace lines. They go to a sink the host installs; without one they
// are dropped, and TraceListening() lets callers skip formatting entirely.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

// Receives each trace line as sent (no line end added). May be called from
// several threads at once.
using TraceSink = std::function<void(std::string_view line)>;
VELMORA_API void SetTraceSink(TraceSink sink);  // empty: discard

namespace detail {
extern std::atomic<bool> traceListening;
void DeliverTrace(std::string_view line);
}  // namespace detail

inline bool TraceListening() { return detail::traceListening.load(std::memory_order_relaxed); }

// The debugger output channel.
void OutputDebugStringA(const char* text);

// A trace line with "{0}", "{1}", … replaced by the unsigned numbers given.
// Nothing is formatted when no sink listens.
void TraceLine(std::string_view pattern, std::initializer_list<uint64_t> values = {});

// Replaces "{i}" in pattern by values[i] in decimal; other text stays.
std::string FormatPattern(std::string_view pattern, std::span<const uint64_t> values);

}  // namespace VelmoraNative
