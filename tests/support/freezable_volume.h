// An ext4 file system in an image file, mounted through a loop device, that
// a test can freeze (writes then block until it is thawed). Needs root, the
// loop driver, mkfs.ext4 and fsfreeze; Failure() says what was missing.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace VelmoraTest {

class FreezableVolume {
public:
    FreezableVolume(std::filesystem::path image, std::filesystem::path at);
    ~FreezableVolume();
    FreezableVolume(const FreezableVolume&) = delete;
    FreezableVolume& operator=(const FreezableVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }
    const std::filesystem::path& Path() const { return path_; }
    bool Freeze();
    // Also from a hang guard's thread while the test's thread is stuck.
    bool Thaw();
    bool Frozen() const { return frozen_; }

private:
    std::filesystem::path image_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::atomic<bool> frozen_{false};
    std::string failure_;
};

}  // namespace VelmoraTest
