/*
 * A mutex-guarded flag that the producer sets at the end of its input and a host polls or waits
 * on.
 */
#include "velmora/platform/line_in/line_in.h"

namespace VelmoraNative {

void LineInProgress::Started() {
    std::lock_guard lock(mutex_);
    finished_ = false;
}

void LineInProgress::ReachedEnd() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool LineInProgress::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool LineInProgress::WaitForFinished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a wait begun after the end returns true at once.
    return changed_.wait_for(lock, limit, [this] { return finished_; });
}

}  // namespace VelmoraNative
