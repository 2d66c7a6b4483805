#include "velmora/engine/new_output_file.h"

#include <cerrno>

#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {
constexpr int kAttempts = 100;
}

NewOutputFile CreateNewOutputFile(const std::function<std::string()>& nextName) {
    NewOutputFile created;
    created.path = nextName();
    for (int attempt = 1;; ++attempt) {
        if (TraceListening()) OutputDebugStringA(("Creating " + created.path).c_str());
        // "x": O_EXCL, so a file that appeared since it was named is left alone.
        FILE* file = std::fopen(created.path.c_str(), "wbx");
        const int error = errno;
        created.file.reset(file);
        if (file || error != EEXIST || attempt == kAttempts) return created;
        // The naming counts every entry as taken, so the answer changes once
        // the name it gave exists; when it does not, retrying cannot help.
        std::string next = nextName();
        if (next == created.path) return created;
        created.path = std::move(next);
    }
}

}  // namespace VelmoraNative
