// The host's handle to one capture device's record: its identity (all-zero
// for the system's default device) and its readable description, plus the
// counting and listing of the devices present.
//
// Each handle owns its own record; a handle made from a record copies it, so
// later changes to that record do not reach the handle. Handles are shared
// by std::shared_ptr and never copied; the last reference releases the record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmora/host/host_guid.h"
#include "velmora/platform/types.h"

#include "velmora/platform/visibility.h"

namespace VelmoraNative {

class RecordingDeviceInformationNative;

class VELMORA_API RecordingDeviceInformationWrapper {
public:
    // An empty record: no description, all-zero identity.
    RecordingDeviceInformationWrapper();
    // A copy of `record`'s description and identity; null gives an empty record.
    explicit RecordingDeviceInformationWrapper(const RecordingDeviceInformationNative* record);
    virtual ~RecordingDeviceInformationWrapper();

    RecordingDeviceInformationWrapper(const RecordingDeviceInformationWrapper&) = delete;
    RecordingDeviceInformationWrapper& operator=(const RecordingDeviceInformationWrapper&) = delete;

    // The identity as its raw 16 bytes.
    GUID get_GUID() const;
    void set_GUID(const GUID& guid);

    HostGuid get_Guid() const;
    void set_Guid(const HostGuid& guid);
    // Reads the first 8 bytes of data4; throws std::out_of_range, changing
    // nothing, when it holds fewer.
    void set_Guid(uint32_t data1, uint16_t data2, uint16_t data3, std::span<const uint8_t> data4);
    uint32_t get_Guid_Data1() const;
    uint16_t get_Guid_Data2() const;
    uint16_t get_Guid_Data3() const;
    // A new array of 8 bytes on each call.
    std::vector<uint8_t> get_Guid_Data4() const;

    // The description.
    std::u16string ToString() const;
    // The system's own name of the device (the PulseAudio source name, the
    // ALSA PCM name): two devices often share a description, never a name.
    // Empty for the default device and for a record made without one.
    std::u16string get_SystemName() const;

    // Makes this handle's record a copy of the first device listed now whose
    // identity is `guid`; without one the record stays as it is.
    void set_Device(const HostGuid& guid);

    // Entries one listing reports, the default device included.
    static int32_t CountDevices();
    // Lists the devices once and fills every slot of `outlist` with a new
    // handle: the devices in listing order, then empty records for slots
    // beyond the devices found. Devices beyond the span's size are left out.
    static void EnumrateDevices(std::span<std::shared_ptr<RecordingDeviceInformationWrapper>> outlist);

protected:
    // Releases the record; safe to call again.
    void Finalize();

private:
    std::unique_ptr<RecordingDeviceInformationNative> device_;
};

}  // namespace VelmoraNative
