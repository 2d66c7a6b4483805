// What a job does with news of its capture device: a loss or a stall shows
// the device box (once per loss), a return and an overrun become events,
// and the job's account counts losses, recoveries and the silence that
// stands in for what could not be captured.
//
// Threads: the capture's watch thread, or the thread that stops the job.
#pragma once

#include <cstdint>
#include <memory>

#include "velmora/engine/run_account.h"
#include "velmora/platform/capture/capture_health.h"

namespace VelmoraNative {

// `account` must outlive the reporter.
std::unique_ptr<CaptureHealthListener> MakeDeviceTroubleReporter(uint64_t job, RunAccount& account);

}  // namespace VelmoraNative
