/*
 * Builds a 32 MB ext4 image, mounts it through a loop device and freezes or thaws it, with shell
 * commands doing the work. The constructor stops at the first step that fails and leaves the
 * reason in failure_, with mounted_ still false. The destructor undoes the steps in reverse.
 */
#include "support/freezable_volume.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace VelmoraTest {
namespace {

// Runs a shell command quietly; its exit status.
int Run(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()); }

}  // namespace

FreezableVolume::FreezableVolume(std::filesystem::path image, std::filesystem::path at)
    : image_(std::move(image)), path_(std::move(at)) {
    if (geteuid() != 0) {
        failure_ = "mounting a loop device needs root";
        return;
    }
    if (Run("command -v mkfs.ext4 && command -v fsfreeze") != 0) {
        failure_ = "mkfs.ext4 or fsfreeze is missing";
        return;
    }
    std::error_code error;
    std::filesystem::create_directory(path_, error);
    if (Run("truncate -s 32M '" + image_.string() + "' && mkfs.ext4 -q -F '" + image_.string() + "'") != 0) {
        failure_ = "cannot make an ext4 image";
        return;
    }
    if (Run("mount -o loop '" + image_.string() + "' '" + path_.string() + "'") != 0) {
        failure_ = "mount -o loop failed (no loop devices here?)";
        return;
    }
    mounted_ = true;
    // The root of a new ext4 volume belongs to root; this lets tests under other users write
    // there.
    Run("chmod 0777 '" + path_.string() + "'");
}

FreezableVolume::~FreezableVolume() {
    // A freeze outlasts the command that set it, so it is lifted before unmounting.
    Thaw();
    if (mounted_ && Run("umount '" + path_.string() + "'") != 0)
        std::fprintf(stderr, "cannot unmount %s\n", path_.c_str());
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(image_, ignored);
}

bool FreezableVolume::Freeze() {
    frozen_ = Run("fsfreeze -f '" + path_.string() + "'") == 0;
    return frozen_;
}

bool FreezableVolume::Thaw() {
    if (!frozen_) return true;
    // A failed thaw leaves frozen_ true, so a later call, the destructor's included, tries again.
    frozen_ = Run("fsfreeze -u '" + path_.string() + "'") != 0;
    return !frozen_;
}

}  // namespace VelmoraTest
