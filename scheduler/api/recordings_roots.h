// The folders recordings may go into. A save location must lie inside one
// of them after `..` and symbolic links are resolved, so that a request can
// never make the service write (or delete) elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VelmoraScheduler {

class RecordingsRoots {
public:
    // Each root is created when missing and kept in its resolved form.
    explicit RecordingsRoots(std::vector<std::filesystem::path> roots);

    const std::vector<std::filesystem::path>& Roots() const { return roots_; }
    // The resolved location when it lies inside a root; nothing otherwise.
    std::optional<std::filesystem::path> Resolve(const std::string& location) const;
    // True when `file` (an existing file) lies inside a root.
    bool Contains(const std::filesystem::path& file) const;

    // $XDG_MUSIC_DIR/Radio, else ~/Radio.
    static std::filesystem::path Default();

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace VelmoraScheduler
