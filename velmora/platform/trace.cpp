/*
 * Passes trace lines to one replaceable sink. Senders first read an atomic flag, so without a sink
 * they skip both formatting and the mutex. Otherwise the finished line goes to DeliverTrace, which
 * takes a reference to the sink under the mutex and calls it after unlocking.
 */
#include "velmora/platform/trace.h"

#include <memory>
#include <mutex>

namespace VelmoraNative {
namespace detail {
std::atomic<bool> traceListening{false};
}

namespace {
std::mutex sinkMutex;
std::shared_ptr<const TraceSink> installedSink;  // guarded by sinkMutex
}  // namespace

void SetTraceSink(TraceSink sink) {
    auto next = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex);
    detail::traceListening = next != nullptr;
    installedSink = std::move(next);
}

void detail::DeliverTrace(std::string_view line) {
    std::shared_ptr<const TraceSink> sink;
    {
        std::lock_guard lock(sinkMutex);
        // Sharing ownership keeps the sink alive if SetTraceSink replaces it during the call, so
        // an old sink may still receive a line after the swap.
        sink = installedSink;
    }
    if (sink) (*sink)(line);  // outside the lock: the sink may be slow
}

void OutputDebugStringA(const char* text) {
    if (!TraceListening() || !text) return;
    detail::DeliverTrace(text);
}

std::string FormatPattern(std::string_view pattern, std::span<const uint64_t> values) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            size_t close = pattern.find('}', i);
            if (close != std::string_view::npos && close > i + 1) {
                size_t index = 0;
                bool digits = true;
                for (size_t j = i + 1; j < close; ++j) {
                    char c = pattern[j];
                    if (c < '0' || c > '9') {
                        digits = false;
                        break;
                    }
                    index = index * 10 + static_cast<size_t>(c - '0');
                }
                // With the single value 7, "a{0}" gives "a7", while "{1}", "{x}" and "{}" stay as
                // written.
                if (digits && index < values.size()) {
                    out += std::to_string(values[index]);
                    i = close;
                    continue;
                }
            }
        }
        // Copies one character only, so a rejected brace doesn't hide a later placeholder: "{{0}"
        // with 7 gives "{7".
        out += pattern[i];
    }
    return out;
}

void TraceLine(std::string_view pattern, std::initializer_list<uint64_t> values) {
    if (!TraceListening()) return;
    detail::DeliverTrace(FormatPattern(pattern, std::span<const uint64_t>(values.begin(), values.size())));
}

}  // namespace VelmoraNative
