/*
 * Builds and observes the surroundings in which one recording job is made to fail. Deliveries to
 * the job pass through a gate that a test can hold. Boxes and trace lines are collected under one
 * mutex, since the job's worker and the test thread both reach them. The volume and filler helpers
 * report setup trouble as text instead of throwing, so a test can skip or fail with the reason.
 */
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

// Both members are inherited, so they are assigned here; an initializer list cannot name them.
FaultJob::FaultJob(const std::string& saveLocation, const std::string& reservation) {
    saveLocation_ = saveLocation;
    reservationName_ = reservation;
}

bool FaultJob::WriteLibrary(const uint8_t* CaptureData, int32_t length) {
    // A held worker waits here, before the encoder sees the piece; Done follows the real call so
    // that the count reflects its result.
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
        // Number and target together show a descriptor that was closed and reused for another
        // file. An unreadable link is still listed, with an empty target.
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
    // Set last, so the destructor unmounts only what was really mounted.
    mounted_ = true;
}

SmallVolume::~SmallVolume() {
    if (mounted_ && umount(path_.c_str()) != 0)
        std::fprintf(stderr, "cannot unmount %s: %s\n", path_.c_str(), std::strerror(errno));
    std::error_code ignored;
    // Removes only an empty directory, so nothing inside a volume that stayed mounted is deleted.
    std::filesystem::remove(path_, ignored);
}

size_t SmallVolume::CapacityBytes() const {
    struct statvfs info{};
    if (statvfs(path_.c_str(), &info) != 0) return 0;
    // f_blocks counts units of f_frsize: 64 blocks of 4096 give 262144 bytes.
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
        // Bypasses stdio buffering, so size counts what the kernel accepted. A partial write is
        // added and the loop tries again until nothing more fits.
        const ssize_t written = ::write(fileno(file), block.data(), block.size());
        if (written <= 0) break;
        size += static_cast<size_t>(written);
    }
    if (errno != ENOSPC) failure_ = std::string("filling the volume stopped with ") + std::strerror(errno);
    // If 1048576 bytes fitted and leave is 65536, the filler shrinks to 983040. A leave larger
    // than the filler empties it instead of wrapping around.
    if (::ftruncate(fileno(file), static_cast<off_t>(size > leave ? size - leave : 0)) != 0)
        failure_ = std::string("cannot shrink the filler: ") + std::strerror(errno);
    std::fclose(file);
}

void SpaceFiller::Free() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

std::vector<std::string> Rig::Boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool Rig::WaitForBoxes(size_t count) {
    std::unique_lock lock(mutex_);
    // Counts boxes since the rig was made, so one shown before this call satisfies it at once.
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
        // One lock covers both lists, so equal indexes describe the same box.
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
        // Read before appending: the worker may take the block at once, and a later reading would
        // then wait for one block too many.
        const uint64_t target = job->Taken() + job->BlockBytes();
        if (!device->AppendPattern(job->BlockBytes())) return false;
        // The wait also ends on a refusal, hence the second test; a refusal from before this call
        // fails it too.
        if (!job->WaitTakenOrRefused(target) || job->Refused() > 0) return false;
    }
    return true;
}

}  // namespace VelmoraTest
