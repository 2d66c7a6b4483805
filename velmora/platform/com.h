// COM initialisation. Nothing on Linux needs it; the calls keep a per-thread
// count so that pairing can be checked in tests.
#pragma once

#include "velmora/platform/types.h"

namespace VelmoraNative {

HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Initialisations on the calling thread not yet matched by CoUninitialize.
int ComInitCountOnThisThread();

}  // namespace VelmoraNative
