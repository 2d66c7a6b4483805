// Events, waits and handle closing with Win32 semantics.
#pragma once

#include "velmora/platform/types.h"

namespace VelmoraNative {

inline constexpr uint32_t WAIT_TIMEOUT = 0x102;

// Creates an unnamed event. With manualReset false (what the engine uses) a
// successful wait resets it. Security and name are accepted and ignored.
// Returns null on failure.
HANDLE CreateEventA(void* security, bool manualReset, bool initialState, const char* name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

// Waits on an event or a thread; milliseconds may be INFINITE.
// Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a null handle.
uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds);

// Releases the handle. Closing a running thread's handle detaches it.
bool CloseHandle(HANDLE object);

// Kernel objects created and not yet closed, process-wide (leak checks).
int OpenKernelObjectCount();

}  // namespace VelmoraNative
