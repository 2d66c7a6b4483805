// A fresh directory, removed with everything in it at the end of the test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace VelmoraTest {

// Creates a uniquely named directory under the system's temporary path and removes the whole tree
// on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::random_device seed;
        auto base = std::filesystem::temp_directory_path();
        // create_directory returns false when the name already exists, and another number is
        // drawn; other errors throw.
        do {
            path_ = base / ("velmora-test-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TemporaryDirectory() {
        // Taking the error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string String() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace VelmoraTest
