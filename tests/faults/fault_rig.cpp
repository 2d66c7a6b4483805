#include "fault_rig.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmora/platform/dsound.h"
#include "velmora/platform/events.h"
#include "velmora/platform/threads.h"

namespace VelmoraTest {

FaultJob::FaultJob(const std::string& saveLocation, const std::string& reservation) {
    saveLocation_ = saveLocation;
    reservationName_ = reservation;
}

bool FaultJob::WriteLibrary(const uint8_t* CaptureData, int32_t length) {
    gate_.Pass();
    const bool written = MP3RecordingThreadNative::WriteLibrary(CaptureData, length);
    gate_.Done(static_cast<uint64_t>(length), written);
    return written;
}

Holdings CurrentHoldings() {
    Holdings now;
    now.captureObjects = VelmoraNative::LiveCaptureObjectCount();
    now.kernelObjects = VelmoraNative::OpenKernelObjectCount();
    now.workerThreads = VelmoraNative::RunningThreadCount();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        // The listing's own descriptor is gone once the loop ends.
        if (!unreadable && target.string().rfind("/proc/", 0) == 0 &&
            target.string().find("/fd") != std::string::npos)
            continue;
        now.descriptors.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return now;
}

SmallVolume::SmallVolume(std::filesystem::path at, size_t bytes) : path_(std::move(at)) {
    if (geteuid() != 0) {
        failure_ = "mounting a tmpfs needs root";
        return;
    }
    std::error_code error;
    std::filesystem::create_directory(path_, error);
    if (error) {
        failure_ = "cannot create " + path_.string() + ": " + error.message();
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = "mount -t tmpfs failed: " + std::string(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallVolume::~SmallVolume() {
    if (mounted_ && umount(path_.c_str()) != 0)
        std::fprintf(stderr, "cannot unmount %s: %s\n", path_.c_str(), std::strerror(errno));
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

size_t SmallVolume::CapacityBytes() const {
    struct statvfs info{};
    if (statvfs(path_.c_str(), &info) != 0) return 0;
    return static_cast<size_t>(info.f_blocks) * info.f_frsize;
}

SpaceFiller::SpaceFiller(const std::filesystem::path& directory, size_t leave) : path_(directory / "filler") {
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) {
        failure_ = "cannot create " + path_.string() + ": " + std::strerror(errno);
        return;
    }
    const std::vector<char> block(64 * 1024, 'x');
    size_t size = 0;
    for (;;) {
        const ssize_t written = ::write(fileno(file), block.data(), block.size());
        if (written <= 0) break;
        size += static_cast<size_t>(written);
    }
    if (errno != ENOSPC) failure_ = std::string("filling the volume stopped with ") + std::strerror(errno);
    if (::ftruncate(fileno(file), static_cast<off_t>(size > leave ? size - leave : 0)) != 0)
        failure_ = std::string("cannot shrink the filler: ") + std::strerror(errno);
    std::fclose(file);
}

void SpaceFiller::Free() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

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
    Run("chmod 0777 '" + path_.string() + "'");
}

FreezableVolume::~FreezableVolume() {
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
    frozen_ = Run("fsfreeze -u '" + path_.string() + "'") != 0;
    return !frozen_;
}

std::vector<std::string> Rig::Boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool Rig::WaitForBoxes(size_t count) {
    std::unique_lock lock(mutex_);
    return boxesChanged_.wait_for(lock, kWaitLimit, [&] { return boxes_.size() >= count; });
}

std::vector<std::string> Rig::TraceLines() {
    std::lock_guard lock(mutex_);
    return trace_;
}

std::vector<std::thread::id> Rig::BoxThreads() {
    std::lock_guard lock(mutex_);
    return boxThreads_;
}

void Rig::Box(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        boxes_.emplace_back(text);
        boxThreads_.push_back(std::this_thread::get_id());
    }
    boxesChanged_.notify_all();
}

void Rig::Trace(std::string_view line) {
    std::lock_guard lock(mutex_);
    trace_.emplace_back(line);
}

bool Rig::AppendTaken(int blocks) {
    for (int i = 0; i < blocks; ++i) {
        const uint64_t target = job->Taken() + job->BlockBytes();
        if (!device->AppendPattern(job->BlockBytes())) return false;
        if (!job->WaitTakenOrRefused(target) || job->Refused() > 0) return false;
    }
    return true;
}

}  // namespace VelmoraTest
