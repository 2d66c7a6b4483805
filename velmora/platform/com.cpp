/*
 * Counts initialisations per thread: the first outstanding one returns S_OK, nested ones S_FALSE,
 * and surplus CoUninitialize calls are ignored.
 */
#include "velmora/platform/com.h"

#include "velmora/platform/status.h"

namespace VelmoraNative {
namespace {
thread_local int comInitCount = 0;
}

HRESULT CoInitialize(void*) { return ++comInitCount == 1 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (comInitCount > 0) --comInitCount;
}

int ComInitCountOnThisThread() { return comInitCount; }

}  // namespace VelmoraNative
