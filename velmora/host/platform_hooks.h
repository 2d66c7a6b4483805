// The platform settings a host makes: where error boxes, job events and trace
// lines go, the ANSI code page of the engine's narrow strings, and which
// capture input the engine records from.
#pragma once

#include "velmora/platform/capture/capture_input.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/line_in/line_in.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/recording_events.h"
#include "velmora/platform/trace.h"
