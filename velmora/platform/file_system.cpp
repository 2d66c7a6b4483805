/*
 * Thin wrappers over POSIX and stdio calls that turn their results into plain values; writing and
 * closing can also be made to fail through PlatformFaults.
 */
#include "velmora/platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "velmora/platform/platform_faults.h"

namespace VelmoraNative {
namespace {
constexpr size_t kCommonNameLimit = 255;
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

size_t LongestEntryName(const std::string& directory) {
    // pathconf gives -1 both on an error and when there is no fixed limit, so either case falls
    // back to 255.
    long limit = pathconf(directory.empty() ? "/" : directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kCommonNameLimit;
}

long WriteToFile(FILE* file, std::span<const iovec> pieces) {
    if (PlatformFaults::ShouldFail(PlatformFaults::Service::FileWrite)) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(::writev(fileno(file), pieces.data(), static_cast<int>(pieces.size())));
}

bool TruncateFile(FILE* file, size_t bytes) { return ::ftruncate(fileno(file), static_cast<off_t>(bytes)) == 0; }

int CloseFile(FILE* file) {
    const int closed = std::fclose(file);
    // errno is saved before ShouldFail runs, which could change it. The fault is checked after
    // fclose, so a simulated failure still closes the file.
    const int error = errno;
    if (PlatformFaults::ShouldFail(PlatformFaults::Service::FileClose)) return EIO;
    return closed == 0 ? 0 : error;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r, which returns the text (maybe not in buffer).
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace VelmoraNative
