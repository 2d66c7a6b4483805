#include "velmora/platform/line_in/line_in.h"

#include <condition_variable>
#include <mutex>

#include "velmora/platform/line_in/line_in_progress.h"

namespace VelmoraNative {
namespace {

std::mutex progressMutex;
std::condition_variable progressChanged;
bool finished = false;  // guarded by progressMutex

}  // namespace

void LineInProgress::Started() {
    std::lock_guard lock(progressMutex);
    finished = false;
}

void LineInProgress::ReachedEnd() {
    {
        std::lock_guard lock(progressMutex);
        finished = true;
    }
    progressChanged.notify_all();
}

bool LineInFinished() {
    std::lock_guard lock(progressMutex);
    return finished;
}

bool WaitForLineInFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(progressMutex);
    return progressChanged.wait_for(lock, limit, [] { return finished; });
}

}  // namespace VelmoraNative
