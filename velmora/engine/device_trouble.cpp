/*
 * Turns news of the capture device into figures in the job's account and, for some kinds, an error
 * box or a job event. The factory hands out the reporter as a plain listener, which the job
 * registers on its capture buffer. OnCaptureHealth changes the account first and announces
 * afterwards, outside the account's lock, so a snapshot taken in answer to a notice already holds
 * the new numbers.
 */
#include "velmora/engine/device_trouble.h"

#include <cstdio>
#include <string>

#include "velmora/engine/error_texts.h"
#include "velmora/platform/job_notices.h"

namespace VelmoraNative {
namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

class DeviceTroubleReporter final : public CaptureHealthListener {
public:
    DeviceTroubleReporter(uint64_t job, RunAccount& account) : job_(job), account_(account) {}

    void OnCaptureHealth(const CaptureHealthEvent& event) override {
        switch (event.kind) {
        case CaptureHealthKind::DeviceLost:
        case CaptureHealthKind::DeviceStalled:
            // A loss and a stall share this counter and the box; only event.stall tells their
            // silence apart later.
            account_.Update([](RecordingAccount& account) { ++account.deviceLosses; });
            ShowJobBox(RecordingEventKind::DeviceLostBox, job_, kDeviceLost);
            break;
        case CaptureHealthKind::DeviceRecovered:
            CountSilence(event.seconds, event.stall);
            account_.Update([](RecordingAccount& account) { ++account.deviceRecoveries; });
            EmitJobEvent(RecordingEventKind::DeviceRecovered, job_,
                         "The capture device is back after " + Seconds(event.seconds) +
                             " of silence; recording continues into the same file.");
            break;
        case CaptureHealthKind::SilenceAtStop:
            // No recovery is counted here, so a finished run can show more losses than recoveries.
            CountSilence(event.seconds, event.stall);
            break;
        case CaptureHealthKind::OverrunLoss:
            // One Update for bytes and seconds, so no snapshot shows lost bytes without their
            // silence.
            account_.Update([&](RecordingAccount& account) {
                account.bytesLostToOverruns += event.bytes;
                account.silenceForOverrun += event.seconds;
                account.secondsSilenceInserted += event.seconds;
                account.secondsRecorded -= event.seconds;
            });
            EmitJobEvent(RecordingEventKind::OverrunLoss, job_,
                         std::to_string(event.bytes) + " bytes (" + Seconds(event.seconds) +
                             ") of audio were lost to an overrun; silence stands in their place (" + event.cause +
                             ").");
            break;
        }
    }

private:
    // The silence passes through the pump like audio and is counted there as
    // recorded; here it moves to the column it belongs in.
    void CountSilence(double seconds, bool stall) {
        // With 60 s counted as recorded, 2.5 s of them a stall's silence, this leaves 57.5 s
        // recorded, 2.5 s inserted and 2.5 s for the stall. One lock keeps the total equal to the
        // sum of its parts.
        account_.Update([&](RecordingAccount& account) {
            (stall ? account.silenceForStall : account.silenceForDeviceLoss) += seconds;
            account.secondsSilenceInserted += seconds;
            account.secondsRecorded -= seconds;
        });
    }

    const uint64_t job_;
    RunAccount& account_;
};

}  // namespace

std::unique_ptr<CaptureHealthListener> MakeDeviceTroubleReporter(uint64_t job, RunAccount& account) {
    return std::make_unique<DeviceTroubleReporter>(job, account);
}

}  // namespace VelmoraNative
