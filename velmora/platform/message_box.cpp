/*
 * Passes a box's text to the installed handler, or to standard error when there is none. The
 * handler sits behind a shared pointer that is swapped and copied under one mutex but called
 * without it.
 */
#include "velmora/platform/message_box.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace VelmoraNative {
namespace {

std::mutex handlerMutex;
std::shared_ptr<const MessageBoxHandler> installedHandler;  // guarded by handlerMutex

void WriteToStandardError(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

int MessageBoxA(void*, const char* text, const char*, unsigned) {
    std::shared_ptr<const MessageBoxHandler> handler;
    {
        std::lock_guard lock(handlerMutex);
        // This copy keeps the handler alive through the call even if another thread replaces it
        // meanwhile.
        handler = installedHandler;
    }
    std::string_view view = text ? std::string_view(text) : std::string_view();
    // Called outside the lock: a handler may block until the user answers.
    if (handler)
        (*handler)(view);
    else
        WriteToStandardError(view);
    return IDOK;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    // An empty handler becomes a null pointer, which MessageBoxA takes as the default.
    auto next = handler ? std::make_shared<const MessageBoxHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handlerMutex);
    installedHandler = std::move(next);
}

}  // namespace VelmoraNative
