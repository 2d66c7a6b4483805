// Shared pieces of the host-handle tests: a scripted capture device installed
// for the test's lifetime, a recorder of error boxes, a scratch directory,
// and the code page put back after a test that changes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/host/host_guid.h"
#include "velmora/platform/backends/backend_choice.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/message_box.h"
#include "velmora/platform/scripted/scripted_capture.h"

namespace VelmoraTest {

// A device identity with every byte derived from `seed`, never all-zero.
inline VelmoraNative::GUID TestGuid(uint8_t seed) {
    VelmoraNative::GUID id{};
    id.Data1 = 0x10203000u + seed;
    id.Data2 = static_cast<uint16_t>(0x4000 + seed);
    id.Data3 = static_cast<uint16_t>(0x5000 + seed);
    for (uint8_t i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(seed * 8 + i);
    return id;
}

inline VelmoraNative::HostGuid ToHost(const VelmoraNative::GUID& id) {
    return VelmoraNative::HostGuid(id.Data1, id.Data2, id.Data3, std::span<const uint8_t, 8>(id.Data4, 8));
}

// Names a parameterised case by its table entry's `name`.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& test) const {
        return test.param.name;
    }
};

class ScriptedDeviceScope {
public:
    ScriptedDeviceScope() : device_(std::make_shared<VelmoraNative::ScriptedCapture>()) {
        VelmoraNative::SetCaptureBackend(device_);
    }
    ~ScriptedDeviceScope() { VelmoraNative::SetCaptureBackend(nullptr); }
    ScriptedDeviceScope(const ScriptedDeviceScope&) = delete;
    ScriptedDeviceScope& operator=(const ScriptedDeviceScope&) = delete;

    VelmoraNative::ScriptedCapture* operator->() const { return device_.get(); }

private:
    std::shared_ptr<VelmoraNative::ScriptedCapture> device_;
};

class BoxRecorder {
public:
    BoxRecorder() {
        VelmoraNative::SetMessageBoxHandler([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        });
    }
    ~BoxRecorder() { VelmoraNative::SetMessageBoxHandler({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-host-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::u16string HostPath() const {
        auto text = path_.u8string();
        return VelmoraNative::AnsiToUtf16(std::string(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

class CodePageScope {
public:
    explicit CodePageScope(const char* charset) : previous_(VelmoraNative::AnsiCodePage()) {
        EXPECT_TRUE(VelmoraNative::SetAnsiCodePage(charset)) << charset;
    }
    ~CodePageScope() { VelmoraNative::SetAnsiCodePage(previous_); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    std::string previous_;
};

}  // namespace VelmoraTest
