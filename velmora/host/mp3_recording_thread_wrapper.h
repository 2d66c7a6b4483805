// The host's handle to one MP3 recording job: a reserved programme's
// attributes, the device it records from, and Start/Stop of its capture.
//
// Threads: create the handle, call every member and release it on one
// thread. Releasing the handle of a capturing job stops the capture first,
// closing its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "velmora/engine/recording_account.h"
#include "velmora/host/host_guid.h"
#include "velmora/host/recording_device_information_wrapper.h"

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

class MP3RecordingThreadNative;

class VELMORA_API MP3RecordingThreadWrapper {
public:
    using DateTime = std::chrono::local_time<std::chrono::nanoseconds>;
    using Duration = std::chrono::nanoseconds;

    MP3RecordingThreadWrapper();
    virtual ~MP3RecordingThreadWrapper();

    MP3RecordingThreadWrapper(const MP3RecordingThreadWrapper&) = delete;
    MP3RecordingThreadWrapper& operator=(const MP3RecordingThreadWrapper&) = delete;

    // Starts capturing from the device of get_Device() (the system's default
    // device when there is none) into a file named from the template. True
    // when the job is capturing afterwards; a job already capturing is left
    // as it is. A device that is not present fails the start with an error
    // box: another device is never used in its place.
    bool Start(const std::u16string& FilenameFormat);
    // Stops the capture and closes its file. Always true.
    bool Stop();

    // The reservation name.
    std::u16string ToString() const;

    std::u16string get_ReservationName() const;
    void set_ReservationName(const std::u16string& value);
    std::u16string get_SaveLocation() const;
    void set_SaveLocation(const std::u16string& value);

    // Kept to the second. The getters throw std::out_of_range when no valid
    // date and time is stored (a start time never set, for one).
    DateTime get_StartTime() const;
    void set_StartTime(DateTime value);
    DateTime get_StartedTime() const;
    void set_StartedTime(DateTime value);

    // Days, hours, minutes and whole seconds; each part is kept to 16 bits.
    Duration get_RecordingTime() const;
    void set_RecordingTime(Duration value);

    int32_t get_RecordingCondition() const;
    void set_RecordingCondition(int32_t value);

    // date: 0 (Sunday) to 6; others throw std::out_of_range, changing nothing.
    bool get_DayOfWeek(int32_t date) const;
    void set_DayOfWeek(int32_t date, bool state);

    bool get_CheckState() const;
    void set_CheckState(bool value);
    bool get_isNightProgram() const;
    void set_isNightProgram(bool value);
    bool get_IsCapturing() const;
    // Writes the flag only; no capture starts or stops.
    void set_IsCapturing(bool value);
    std::u16string get_CapturingFileName() const;

    // The job's id in the events it sends (RecordingEvent::job): unique in
    // the process, never 0, fixed for the handle's life.
    uint64_t get_JobId() const;
    // What the last run came to; complete once Stop has returned, and kept
    // until the next Start.
    RecordingAccount get_LastRunAccount() const;

    int32_t get_BitRate() const;
    void set_BitRate(int32_t value);
    int32_t get_Mode() const;
    void set_Mode(int32_t value);

    // A new device handle for the first device listed now with this identity;
    // when none is present the handle holds an empty record.
    void set_Device(const HostGuid& guid);
    // Uses this handle, shared with the caller; null for the default device.
    void set_Device(std::shared_ptr<RecordingDeviceInformationWrapper> device);
    std::shared_ptr<RecordingDeviceInformationWrapper> get_Device() const;

protected:
    // Releases the job, stopping a capture still running; safe to call again.
    void Finalize();

private:
    std::unique_ptr<MP3RecordingThreadNative> native_;
    std::shared_ptr<RecordingDeviceInformationWrapper> device_;
};

}  // namespace VelmoraNative
