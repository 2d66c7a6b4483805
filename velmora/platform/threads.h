// C runtime style threads: _beginthreadex and _endthreadex.
#pragma once

#include <cstdint>

#include "velmora/platform/types.h"

namespace VelmoraNative {

using ThreadStartRoutine = unsigned (*)(void*);

// Starts a thread running start(arg) at once. Returns the thread's handle as
// an integer (cast it to HANDLE), 0 on failure. Security, stack size and
// flags are accepted and ignored; threadId, when given, receives an id.
uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine start, void* arg,
                         unsigned initFlag, unsigned* threadId);

// Ends the calling thread, which must have been started by _beginthreadex.
// Destructors of the thread's frames run on the way out.
[[noreturn]] void _endthreadex(unsigned exitCode);

// Threads started by _beginthreadex that have not yet finished.
int RunningThreadCount();

}  // namespace VelmoraNative
