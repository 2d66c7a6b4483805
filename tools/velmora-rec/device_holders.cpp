/*
 * Walks the numeric entries of /proc and resolves each process's open descriptors, collecting one
 * line for each process that holds an ALSA capture node.
 */
#include "device_holders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace VelmoraRec {
namespace {

std::string CommandName(const std::filesystem::path& process) {
    std::string name;
    std::getline(std::ifstream(process / "comm"), name);
    return name;
}

bool IsCaptureDevice(const std::string& target) {
    constexpr std::string_view kPrefix = "/dev/snd/pcmC";
    // The last letter gives the direction: pcmC0D0c is capture and matches, while pcmC0D0p is
    // playback and does not.
    return target.starts_with(kPrefix) && target.ends_with("c");
}

}  // namespace

std::vector<std::string> CaptureDeviceHolders() {
    namespace fs = std::filesystem;
    std::vector<std::string> holders;
    std::error_code error;
    const std::string self = std::to_string(getpid());
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        // Entries that are not all digits, such as /proc/meminfo, are no processes; this program's
        // own descriptors are left out too.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code unreadable;  // another user's process, or one that ended
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            const std::string target = fs::read_symlink(fd.path(), gone).string();
            // A descriptor closed since the listing leaves no link to read and is passed over.
            if (!gone && IsCaptureDevice(target)) {
                holders.push_back(pid + " (" + CommandName(process.path()) + ") holds " + target);
                break;
            }
        }
    }
    return holders;
}

}  // namespace VelmoraRec
