/*
 * Implements Win32-style events on top of Signal and keeps a process-wide count of open kernel
 * objects. CreateEventA hands out a heap-allocated Event and adds one to the count; CloseHandle
 * deletes the object and takes one off, so whatever is closed here must have been counted when it
 * was made.
 */
#include "velmora/platform/events.h"

#include <atomic>
#include <new>

#include "velmora/platform/kernel_object.h"
#include "velmora/platform/platform_faults.h"

namespace VelmoraNative {
namespace {

std::atomic<int> openObjects{0};

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool initial) : manualReset_(manualReset), signal_(initial) {}
    // An auto-reset event passes consume as true: the flag is cleared under the lock that saw it
    // set, so one Set lets one waiter through although notify_all wakes them all.
    bool Wait(uint32_t milliseconds) override { return signal_.Wait(milliseconds, !manualReset_); }
    void Set() { signal_.Set(); }
    void Reset() { signal_.Reset(); }

private:
    const bool manualReset_;
    Signal signal_;
};

}  // namespace

void CountKernelObject(int delta) { openObjects += delta; }

HANDLE CreateEventA(void*, bool manualReset, bool initialState, const char*) {
    if (PlatformFaults::ShouldFail(PlatformFaults::Service::CreateEvent)) return nullptr;
    auto* event = new (std::nothrow) Event(manualReset, initialState);
    if (event) CountKernelObject(+1);
    return event;
}

bool SetEvent(HANDLE object) {
    // The cast gives null both for a null handle and for an object that is not an Event.
    auto* event = dynamic_cast<Event*>(object);
    if (!event) return false;
    event->Set();
    return true;
}

bool ResetEvent(HANDLE object) {
    auto* event = dynamic_cast<Event*>(object);
    if (!event) return false;
    event->Reset();
    return true;
}

uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds) {
    if (!object) return WAIT_FAILED;
    return object->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool CloseHandle(HANDLE object) {
    if (!object) return false;
    delete object;  // a handle is the one owner of its kernel object
    CountKernelObject(-1);
    return true;
}

int OpenKernelObjectCount() { return openObjects.load(); }

}  // namespace VelmoraNative
