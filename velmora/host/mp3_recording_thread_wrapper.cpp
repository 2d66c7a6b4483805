/*
 * Passes the host's calls on to the native job this handle owns, converting text, date-times,
 * durations and weekday indexes on the way. The job's attributes live in the native object; this
 * class itself holds just the shared device handle. That handle's identity reaches the job in
 * Start and nowhere else, so choosing or changing a device has no effect on the job until the next
 * Start. Once Finalize has run, the forwarding members have no job to call and must not be used.
 */
#include "velmora/host/mp3_recording_thread_wrapper.h"

#include <stdexcept>

#include "velmora/host/host_text.h"
#include "velmora/host/host_time.h"
#include "velmora/mp3/mp3_recording_thread_native.h"

namespace VelmoraNative {
namespace {

// The test comes before the cast because a negative index would turn into a huge size_t: -1 is
// refused here rather than passed on as an index.
size_t DayIndex(int32_t date) {
    if (date < 0 || date > 6) throw std::out_of_range("day of week index outside 0-6");
    return static_cast<size_t>(date);
}

}  // namespace

MP3RecordingThreadWrapper::MP3RecordingThreadWrapper() : native_(std::make_unique<MP3RecordingThreadNative>()) {}

// Defined here, where the native class is complete, because unique_ptr needs the full type to
// delete it.
MP3RecordingThreadWrapper::~MP3RecordingThreadWrapper() { Finalize(); }

// Resetting an empty pointer does nothing, so a derived class may call this before the destructor
// calls it again.
void MP3RecordingThreadWrapper::Finalize() { native_.reset(); }

bool MP3RecordingThreadWrapper::Start(const std::u16string& FilenameFormat) {
    // Converted before the job is touched, so a conversion that throws leaves the job's identity
    // as it was.
    std::string format = HostTextToNarrow(FilenameFormat);
    // The job opens the identity in its own record; the host's choice is the
    // handle, which may have changed since it was set.
    native_->set_DeviceIdentity(device_ ? device_->get_GUID() : GUID_NULL);
    return native_->Start(format);
}

bool MP3RecordingThreadWrapper::Stop() { return native_->Stop(); }

// The native job already gives this as UTF-16, so unlike get_ReservationName it needs no decoding
// here.
std::u16string MP3RecordingThreadWrapper::ToString() const { return native_->ToString(); }

std::u16string MP3RecordingThreadWrapper::get_ReservationName() const {
    return NarrowToHostText(native_->get_ReservationName());
}
void MP3RecordingThreadWrapper::set_ReservationName(const std::u16string& value) {
    native_->set_ReservationName(HostTextToNarrow(value));
}

std::u16string MP3RecordingThreadWrapper::get_SaveLocation() const { return NarrowToHostText(native_->get_SaveLocation()); }
void MP3RecordingThreadWrapper::set_SaveLocation(const std::u16string& value) {
    native_->set_SaveLocation(HostTextToNarrow(value));
}

MP3RecordingThreadWrapper::DateTime MP3RecordingThreadWrapper::get_StartTime() const {
    return FieldsToDateTime(native_->get_StartTime());
}
// Fractions of a second are lost: 10:15:30.9 is stored, and read back, as 10:15:30.
void MP3RecordingThreadWrapper::set_StartTime(DateTime value) { native_->set_StartTime(DateTimeToFields(value)); }

MP3RecordingThreadWrapper::DateTime MP3RecordingThreadWrapper::get_StartedTime() const {
    return FieldsToDateTime(native_->get_StartedTime());
}
void MP3RecordingThreadWrapper::set_StartedTime(DateTime value) { native_->set_StartedTime(DateTimeToFields(value)); }

MP3RecordingThreadWrapper::Duration MP3RecordingThreadWrapper::get_RecordingTime() const {
    return FieldsToDuration(native_->get_RecordingTime());
}
// 26 h 30 min 5.5 s is stored as day 1, hour 2, minute 30, second 5 and reads back as 26 h 30 min
// 5 s. Negative values do not survive: -1 s is stored as 65535 seconds.
void MP3RecordingThreadWrapper::set_RecordingTime(Duration value) { native_->set_RecordingTime(DurationToFields(value)); }

int32_t MP3RecordingThreadWrapper::get_RecordingCondition() const { return native_->get_RecordingCondition(); }
void MP3RecordingThreadWrapper::set_RecordingCondition(int32_t value) { native_->set_RecordingCondition(value); }

bool MP3RecordingThreadWrapper::get_DayOfWeek(int32_t date) const { return native_->get_DayOfWeek(DayIndex(date)); }
// DayIndex runs while the arguments are evaluated, so a bad index throws before the native job is
// called.
void MP3RecordingThreadWrapper::set_DayOfWeek(int32_t date, bool state) { native_->set_DayOfWeek(DayIndex(date), state); }

bool MP3RecordingThreadWrapper::get_CheckState() const { return native_->get_CheckState(); }
void MP3RecordingThreadWrapper::set_CheckState(bool value) { native_->set_CheckState(value); }

bool MP3RecordingThreadWrapper::get_isNightProgram() const { return native_->get_isNightProgram(); }
void MP3RecordingThreadWrapper::set_isNightProgram(bool value) { native_->set_isNightProgram(value); }

bool MP3RecordingThreadWrapper::get_IsCapturing() const { return native_->get_IsCapturing(); }
void MP3RecordingThreadWrapper::set_IsCapturing(bool value) { native_->set_IsCapturing(value); }

std::u16string MP3RecordingThreadWrapper::get_CapturingFileName() const { return native_->get_CapturingFileName(); }

uint64_t MP3RecordingThreadWrapper::get_JobId() const { return native_->get_JobId(); }
RecordingAccount MP3RecordingThreadWrapper::get_LastRunAccount() const { return native_->get_LastRunAccount(); }

int32_t MP3RecordingThreadWrapper::get_BitRate() const { return native_->get_BitRate(); }
void MP3RecordingThreadWrapper::set_BitRate(int32_t value) { native_->set_BitRate(value); }
int32_t MP3RecordingThreadWrapper::get_Mode() const { return native_->get_Mode(); }
void MP3RecordingThreadWrapper::set_Mode(int32_t value) { native_->set_Mode(value); }

// Builds a new handle instead of changing the current one, which the caller may share. It is
// stored last, so if the device lookup throws, the earlier choice stays.
void MP3RecordingThreadWrapper::set_Device(const HostGuid& guid) {
    auto device = std::make_shared<RecordingDeviceInformationWrapper>();
    device->set_Device(guid);
    device_ = std::move(device);
}

// The handle is kept, not copied: an identity the caller sets on it later is the one the next
// Start uses.
void MP3RecordingThreadWrapper::set_Device(std::shared_ptr<RecordingDeviceInformationWrapper> device) {
    device_ = std::move(device);
}

// May be null. Otherwise it is the very handle Start reads, so changing it changes the next Start.
std::shared_ptr<RecordingDeviceInformationWrapper> MP3RecordingThreadWrapper::get_Device() const { return device_; }

}  // namespace VelmoraNative
