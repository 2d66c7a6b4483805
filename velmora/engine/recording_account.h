// What a job's last run came to: how much audio reached the encoder, how
// much silence stands in for audio that could not be captured and why, and
// what went wrong with the file. Read with get_LastRunAccount() on the job
// handle; complete once Stop has returned.
#pragma once

#include <cstdint>

namespace VelmoraNative {

struct RecordingAccount {
    double secondsRecorded = 0;         // audio from the device written to the encoder
    double secondsSilenceInserted = 0;  // total of the three below
    double silenceForDeviceLoss = 0;    // device lost / stalled
    double silenceForStall = 0;         // (stall counted apart from loss)
    double silenceForOverrun = 0;       // bytes an overrun destroyed
    uint64_t bytesLostToOverruns = 0;
    uint32_t deviceLosses = 0;
    uint32_t deviceRecoveries = 0;
    uint32_t writeFailures = 0;  // times writing started to fail
    uint64_t framesDropped = 0;  // MP3 frames dropped beyond the write buffer
    bool fileComplete = true;    // false when the final flush or fclose failed
    // Stop returned while the disk had not taken the end of the file (it did
    // not answer within the close's grace): the writer finishes it alone, and
    // a FileCompletedLate or FileFailedLate for the job follows.
    bool fileStillWriting = false;
};

}  // namespace VelmoraNative
