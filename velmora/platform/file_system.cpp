#include "velmora/platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraNative {
namespace {
constexpr size_t kCommonNameLimit = 255;
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

size_t LongestEntryName(const std::string& directory) {
    long limit = pathconf(directory.empty() ? "/" : directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kCommonNameLimit;
}

}  // namespace VelmoraNative
