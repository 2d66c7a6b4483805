#include "velmora/platform/file_system.h"

#include <sys/stat.h>

namespace VelmoraNative {

bool FileExists(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return !S_ISDIR(info.st_mode);
}

}  // namespace VelmoraNative
