// The recording job: one reserved programme. It holds the programme's
// attributes for the host, runs the start and stop sequences, and owns the
// capture objects, the notification event and the worker thread of a running
// capture. Back-ends derive from it and fill in the three hooks.
//
// Threads: the host's thread constructs the job, calls Start, Stop and every
// accessor, and destroys it. While a capture runs, one worker thread waits on
// the notification event and runs the data pump; isCapturing_ is the only
// field both threads use, and it is atomic. Stop joins the worker before it
// drains and closes the back-end, so the pump never runs on two threads and
// the back-end is never closed under the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "velmora/devices/recording_device_information_native.h"
#include "velmora/engine/recording_account.h"
#include "velmora/engine/run_account.h"
#include "velmora/platform/capture/capture_health.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/dsound.h"

namespace VelmoraNative {

class RecordingThreadNative {
public:
    RecordingThreadNative();
    // Stops a capture still running. A back-end's own destructor must call
    // Stop() first: by the time this one runs, the back-end's hooks are gone.
    virtual ~RecordingThreadNative();

    RecordingThreadNative(const RecordingThreadNative&) = delete;
    RecordingThreadNative& operator=(const RecordingThreadNative&) = delete;

    // Back-end hooks; the base versions refuse.
    // Prepares the output for a run; may set the capture format's rate, bits
    // and channels, and sets capturingFileName_. Shows its own error box when
    // it fails.
    virtual bool InitializeLibrary(const std::string& FilenameFormat);
    // Finishes and closes the output, after the last WriteLibrary of the run.
    virtual bool CloseLibrary();
    // Takes one contiguous piece of captured PCM, valid only during the call.
    virtual bool WriteLibrary(const uint8_t* CaptureData, int32_t length);

    // True when the job is capturing afterwards.
    bool Start(const std::string& FilenameFormat);
    // Always true.
    bool Stop();

    bool get_IsCapturing() const { return isCapturing_.load(); }
    // Writes the flag and nothing else.
    void set_IsCapturing(bool value) { isCapturing_.store(value); }
    bool get_isNightProgram() const { return isNightProgram_; }
    void set_isNightProgram(bool value) { isNightProgram_ = value; }
    std::u16string get_CapturingFileName() const;
    std::u16string ToString() const;

    // The programme's attributes, held for the host; narrow strings in the
    // ANSI code page, times as calendar fields.
    const std::string& get_ReservationName() const { return reservationName_; }
    void set_ReservationName(std::string value) { reservationName_ = std::move(value); }
    const std::string& get_SaveLocation() const { return saveLocation_; }
    void set_SaveLocation(std::string value) { saveLocation_ = std::move(value); }
    SYSTEMTIME get_StartTime() const { return startTime_; }
    void set_StartTime(const SYSTEMTIME& value) { startTime_ = value; }
    SYSTEMTIME get_StartedTime() const { return startedTime_; }
    void set_StartedTime(const SYSTEMTIME& value) { startedTime_ = value; }
    SYSTEMTIME get_RecordingTime() const { return recordingTime_; }
    void set_RecordingTime(const SYSTEMTIME& value) { recordingTime_ = value; }
    int32_t get_RecordingCondition() const { return recordingCondition_; }
    void set_RecordingCondition(int32_t value) { recordingCondition_ = value; }
    // day: 0 (Sunday) to 6; the caller checks the range.
    bool get_DayOfWeek(size_t day) const { return dayOfWeek_[day]; }
    void set_DayOfWeek(size_t day, bool state) { dayOfWeek_[day] = state; }
    bool get_CheckState() const { return checkState_; }
    void set_CheckState(bool value) { checkState_ = value; }

    // The identity of the device the next Start opens (all-zero: the
    // system's default device). Ignored while capturing: a run keeps the
    // device it opened.
    GUID get_DeviceIdentity() const { return deviceInfo_->get_GUID(); }
    void set_DeviceIdentity(const GUID& id);

    // Unique in the process, never 0, fixed for the job's life.
    uint64_t get_JobId() const { return jobId_; }
    // The account of the current or last run; complete once Stop returned.
    RecordingAccount get_LastRunAccount() const { return account_.Snapshot(); }

    // The path of a new output file for this template and extension (with its
    // dot), in Unicode. Reads the job's fields; changes nothing.
    std::u32string GenerateFileName(std::u32string_view FilenameFormat, std::u32string_view ext) const;

protected:
    static constexpr int32_t NUM_REC_NOTIFICATIONS = 16;

    // True while CloseLibrary is called for a Start that failed after
    // InitializeLibrary succeeded: that run captured nothing.
    bool ClosingAFailedStart() const { return closingFailedStart_; }

    void CleanupDirectSound();
    HRESULT InitNotifications();
    // Delivers the audio waiting in the ring: whole notification blocks, or on
    // the last drain of a run every whole sample frame. 0 when delivered.
    static int32_t RecordCaptureData(RecordingThreadNative* thread, bool lastDrain = false);
    static void SetDetailsOfWAVEFORMATEX(tWAVEFORMATEX& waveformat);

    std::string reservationName_;
    std::string saveLocation_;
    SYSTEMTIME startTime_{};
    SYSTEMTIME startedTime_{};
    SYSTEMTIME recordingTime_{};
    int32_t recordingCondition_ = 0;
    std::unique_ptr<RecordingDeviceInformationNative> deviceInfo_;
    bool dayOfWeek_[7]{};
    bool checkState_ = false;
    HANDLE notifyEvent_ = nullptr;
    IDirectSoundCapture* capture_ = nullptr;
    IDirectSoundCaptureBuffer* captureBuffer_ = nullptr;
    IDirectSoundNotify* notify_ = nullptr;
    uint32_t notifySize_ = 0;
    uint32_t captureBufferSize_ = 0;
    uint32_t nextCaptureOffset_ = 0;  // owned by the pump
    tWAVEFORMATEX waveFormat_{};
    DSBPOSITIONNOTIFY positionNotify_[NUM_REC_NOTIFICATIONS]{};
    HANDLE captureThread_ = nullptr;  // set while a run is in progress
    std::string capturingFileName_;
    bool isNightProgram_ = true;
    std::atomic<bool> isCapturing_{false};
    const uint64_t jobId_;
    // Written from the job's threads; each Start begins a new one.
    RunAccount account_;
    // Hears of the capture device's trouble during a run; declared after
    // the account it writes.
    std::unique_ptr<CaptureHealthListener> deviceTrouble_;

private:
    bool closingFailedStart_ = false;

    static unsigned CaptureFunction(void* ptr);
    // Common failure exit of Start; closes the back-end if it was opened.
    bool FailStart(bool libraryOpen);
    void CloseNotifyEvent();
};

}  // namespace VelmoraNative
