// Pieces of the host-handle tests beyond tests/support: device identities,
// a scratch directory as host text, and the code page put back after a test
// that changes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/error_boxes.h"
#include "support/scripted_device.h"
#include "support/temporary_directory.h"
#include "velmora/host/guid_conversion.h"
#include "velmora/host/host_guid.h"
#include "velmora/platform/code_page.h"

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

// The host's form of an identity.
using VelmoraNative::ToHostGuid;

// A path as host text (for set_SaveLocation).
inline std::u16string HostPath(const std::filesystem::path& path) {
    auto text = path.u8string();
    return VelmoraNative::AnsiToUtf16(std::string(text.begin(), text.end()));
}
inline std::u16string HostPath(const TemporaryDirectory& directory) { return HostPath(directory.Path()); }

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
