// Installs a scripted capture device for the lifetime of the object.
#pragma once

#include <memory>

#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace VelmoraTest {

// Creates a ScriptedCapture, makes it the capture backend, and sets the backend to null on
// destruction. A test drives the device through -> and *.
class ScriptedDevice {
public:
    ScriptedDevice() : device_(std::make_shared<VelmoraNative::ScriptedCapture>()) {
        VelmoraNative::SetCaptureBackend(device_);
    }
    ~ScriptedDevice() { VelmoraNative::SetCaptureBackend(nullptr); }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    VelmoraNative::ScriptedCapture* operator->() const { return device_.get(); }
    VelmoraNative::ScriptedCapture& operator*() const { return *device_; }

private:
    // Holding a share here keeps the device alive for the test, whatever the platform layer does
    // with its own.
    std::shared_ptr<VelmoraNative::ScriptedCapture> device_;
};

}  // namespace VelmoraTest
