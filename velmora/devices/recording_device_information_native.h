// A capture device's record: its identity (all-zero for the system's default
// device) and its readable description, plus the counting and listing of the
// devices present. A record is used by one owner at a time.
#pragma once

#include <string>

#include "velmora/platform/types.h"

namespace VelmoraNative {

class RecordingDeviceInformationNative {
public:
    RecordingDeviceInformationNative();
    RecordingDeviceInformationNative(const GUID& guid, const std::string& description);
    explicit RecordingDeviceInformationNative(const RecordingDeviceInformationNative* device);

    GUID get_GUID() const;
    void set_GUID(const GUID& guid);
    // The description up to its first NUL, decoded from the ANSI code page.
    std::u16string get_Description() const;
    void set_Description(const char* str);
    // The system's own name of the device (a PulseAudio source name, an ALSA
    // PCM name), in UTF-16; empty for the default device and for records
    // made without one.
    std::u16string get_SystemName() const;
    void set_SystemName(std::string utf8) { systemName_ = std::move(utf8); }

    // Entries one enumeration reports, the default device included.
    static int CountDevices();
    // Places a new record for each device into outlist[0 .. capacity-1], in
    // enumeration order, never beyond capacity; size receives the number
    // placed. The caller owns the records placed.
    static void EnumrateDevices(RecordingDeviceInformationNative** outlist, int capacity, int& size);

    static bool DSCountProc(GUID* lpGuid, const char* lpcstrDescription, const char* lpcstrModule, void* lpContext);
    static bool DSEnumProc(GUID* lpGuid, const char* lpcstrDescription, const char* lpcstrModule, void* lpContext);

    GUID guid_;
    std::string description_;  // narrow string, ANSI code page
    std::string systemName_;   // UTF-8, as the system spells it
};

}  // namespace VelmoraNative
