#include "velmora/mp3/file_drain.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "velmora/engine/error_texts.h"
#include "velmora/platform/file_system.h"
#include "velmora/platform/job_notices.h"

namespace VelmoraNative {

FileDrain::FileDrain(FilePointer file, size_t queueBytes, uint64_t job, RunAccount& account)
    : file_(std::move(file)), queueLimit_(queueBytes), job_(job), account_(&account) {}

FileDrain::Pushed FileDrain::Push(std::vector<uint8_t>&& unit) {
    std::lock_guard lock(mutex_);
    if (queuedBytes_ + unit.size() > queueLimit_ && !queue_.empty()) {
        const bool started = !dropping_;
        dropping_ = true;
        return started ? Pushed::StartedDropping : Pushed::Dropped;
    }
    dropping_ = false;
    const bool batchFilled = queuedBytes_ < kBatchBytes && queuedBytes_ + unit.size() >= kBatchBytes;
    queuedBytes_ += unit.size();
    queue_.push_back(std::move(unit));
    if (batchFilled) wake_.notify_one();
    return Pushed::Queued;
}

void FileDrain::Run(const std::shared_ptr<FileDrain>& drain) {
    std::unique_lock lock(drain->mutex_);
    drain->Write(lock);
    drain->Finish(lock);
}

template <class Call>
auto FileDrain::CallFileSystem(std::unique_lock<std::mutex>& lock, Call call) {
    inFileSystem_ = true;
    if (closing_) ended_.notify_all();
    lock.unlock();
    auto result = call();
    lock.lock();
    inFileSystem_ = false;
    if (handedOver_ && !graceRenewed_) {
        // The disk answers again: a file that refuses data now gets the
        // close's grace from here.
        graceRenewed_ = true;
        giveUpAt_ = Clock::now() + grace_;
    }
    return result;
}

void FileDrain::Write(std::unique_lock<std::mutex>& lock) {
    std::vector<iovec> pieces;
    for (;;) {
        // A write for a batch, not for every frame: waking this thread for
        // each would cost more than the write.
        if (!failing_ && !closing_ && queuedBytes_ < kBatchBytes)
            wake_.wait_for(lock, kBatchPeriod, [this] { return queuedBytes_ >= kBatchBytes || closing_; });
        if (discarding_) {
            queue_.clear();
            queuedBytes_ = 0;
            frontWritten_ = 0;
        }
        if (queue_.empty()) {
            if (closing_) return;
            continue;
        }
        if (failing_) {
            // Not at every unit: a refusing disk is tried again after a
            // while, or at once when the close starts its grace period.
            const auto now = Clock::now();
            if (closing_ && now >= giveUpAt_) {
                GiveUp(lock);
                return;
            }
            const auto tryAt = closing_ ? std::min(nextTry_, giveUpAt_) : nextTry_;
            if (now < tryAt) {
                wake_.wait_until(lock, tryAt);
                continue;
            }
        }
        // Several units a write. The data stays where it is: only this
        // thread removes units, and a deque's elements stay in place while
        // others are pushed at its back.
        pieces.clear();
        size_t offset = frontWritten_;
        for (auto unit = queue_.begin(); unit != queue_.end() && pieces.size() < kUnitsPerWrite; ++unit) {
            pieces.push_back({const_cast<uint8_t*>(unit->data()) + offset, unit->size() - offset});
            offset = 0;
        }
        const auto [written, error] = CallFileSystem(lock, [&] {
            const long done = WriteToFile(file_.get(), pieces);
            return std::pair{done, done < 0 ? errno : 0};
        });

        if (written < 0 && error == EINTR) continue;
        bool startedFailing = false;
        bool recovered = false;
        if (written > 0) {
            fileBytes_ += static_cast<size_t>(written);
            for (size_t left = static_cast<size_t>(written); left > 0;) {
                const size_t rest = queue_.front().size() - frontWritten_;
                const size_t taken = std::min(left, rest);
                frontWritten_ += taken;
                left -= taken;
                if (taken == rest) {
                    queuedBytes_ -= queue_.front().size();
                    queue_.pop_front();
                    frontWritten_ = 0;
                }
            }
            recovered = failing_;
            failing_ = false;
        } else {
            startedFailing = !failing_;
            failing_ = true;
            lastError_ = written < 0 ? error : EIO;  // no progress on a non-empty write
            nextTry_ = Clock::now() + kRetryInterval;
        }
        if (startedFailing || recovered) Report(lock, startedFailing, recovered);
    }
}

void FileDrain::GiveUp(std::unique_lock<std::mutex>& lock) {
    // The file ends with the last whole unit, not with part of one.
    if (frontWritten_ > 0) {
        const size_t whole = fileBytes_ - frontWritten_;
        CallFileSystem(lock, [&] { return TruncateFile(file_.get(), whole); });
    }
    abandonedUnits_ = queue_.size();
    queue_.clear();
    queuedBytes_ = 0;
    frontWritten_ = 0;
}

void FileDrain::Report(std::unique_lock<std::mutex>& lock, bool startedFailing, bool recovered) {
    // A file handed over sends one event, at its end.
    if (handedOver_) return;
    // Under the lock: Close cannot take the account away meanwhile.
    if (startedFailing) account_->Update([](RecordingAccount& account) { ++account.writeFailures; });
    const int error = lastError_;
    // Close does not hand the file over while the thread is out here (it is
    // in no call into the file system): these come before Close returns.
    lock.unlock();
    if (recovered) EmitJobEvent(RecordingEventKind::WriteRecovered, job_, "Writing the file works again.");
    if (startedFailing) {
        EmitJobEvent(RecordingEventKind::WriteFailed, job_,
                     "Writing the file failed: " + SystemErrorText(error) +
                         ". The encoded audio is kept and written when the file takes data again.");
        ShowJobBox(RecordingEventKind::EncodingFailedBox, job_, kEncodingFailed);
    }
    lock.lock();
}

void FileDrain::Finish(std::unique_lock<std::mutex>& lock) {
    closeError_ = CallFileSystem(lock, [&] { return CloseFile(file_.release()); });
    finished_ = true;
    ended_.notify_all();
    if (!handedOver_ || discarding_) return;
    std::string text;
    RecordingEventKind kind = RecordingEventKind::FileFailedLate;
    if (abandonedUnits_ > 0) {
        text = "The end of the recording could not be written to the file after all (" +
               SystemErrorText(lastError_) + "); the file is not complete: its last " +
               std::to_string(abandonedUnits_) + " frames are missing.";
    } else if (closeError_ != 0) {
        text = "Closing the file failed after all (" + SystemErrorText(closeError_) +
               "); the file may not be complete.";
    } else {
        kind = RecordingEventKind::FileCompletedLate;
        text = "The disk has taken the end of the recording after all: the file is complete.";
    }
    lock.unlock();
    EmitJobEvent(kind, job_, std::move(text));
    lock.lock();
}

FileDrain::Ending FileDrain::Close(bool discard, Clock::duration grace) {
    std::unique_lock lock(mutex_);
    const auto now = Clock::now();
    const auto deadline = now + grace;
    closing_ = true;
    discarding_ = discard;  // the thread empties the queue: it may be writing its front
    grace_ = grace;
    giveUpAt_ = deadline - kRetryInterval;
    nextTry_ = now;
    wake_.notify_one();
    if (!ended_.wait_until(lock, deadline, [this] { return finished_; }))
        ended_.wait(lock, [this] { return finished_ || inFileSystem_; });
    Ending ending;
    if (!finished_) {
        // Stuck in the file system: the thread finishes alone, and from now
        // on never touches the account.
        handedOver_ = true;
        account_ = nullptr;
        ending.handedOver = true;
        return ending;
    }
    ending.abandonedUnits = abandonedUnits_;
    ending.writeError = lastError_;
    ending.closeError = closeError_;
    return ending;
}

}  // namespace VelmoraNative
