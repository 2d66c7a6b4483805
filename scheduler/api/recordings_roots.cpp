/*
 * Keeps a list of resolved root folders and decides whether a path lies under one of them. The
 * constructor resolves the roots once, and Resolve and Contains resolve their argument before
 * Inside compares it with each root, so both sides are compared in resolved form.
 */
#include "api/recordings_roots.h"

#include <cstdlib>

namespace VelmoraScheduler {
namespace {

namespace fs = std::filesystem;

// Compares whole path elements, not characters: with the root /a/radio, /a/radio/x is inside and
// /a/radio2 is not. The root itself counts as inside.
bool Inside(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

}  // namespace

RecordingsRoots::RecordingsRoots(std::vector<fs::path> roots) {
    for (const fs::path& root : roots) {
        std::error_code error;
        fs::create_directories(root, error);
        fs::path resolved = fs::weakly_canonical(fs::absolute(root), error);
        roots_.push_back(error ? fs::absolute(root).lexically_normal() : resolved);
    }
}

std::optional<fs::path> RecordingsRoots::Resolve(const std::string& location) const {
    fs::path path(location);
    if (location.empty() || !path.is_absolute()) return std::nullopt;
    std::error_code error;
    // Symbolic links in the part that exists, `..` in the rest.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    // A trailing slash leaves an empty last element: /a/radio/new/ becomes /a/radio/new.
    if (resolved.has_filename() == false) resolved = resolved.parent_path();
    for (const fs::path& root : roots_)
        if (Inside(resolved, root)) return resolved;
    return std::nullopt;
}

bool RecordingsRoots::Contains(const fs::path& file) const {
    std::error_code error;
    // canonical, unlike weakly_canonical, fails when the file does not exist, so a missing file is
    // never inside.
    fs::path resolved = fs::canonical(file, error);
    if (error) return false;
    for (const fs::path& root : roots_)
        if (Inside(resolved, root)) return true;
    return false;
}

fs::path RecordingsRoots::Default() {
    if (const char* music = std::getenv("XDG_MUSIC_DIR"); music && *music) return fs::path(music) / "Radio";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / "Radio";
}

}  // namespace VelmoraScheduler
