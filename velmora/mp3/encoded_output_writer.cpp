#include "velmora/mp3/encoded_output_writer.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "velmora/engine/error_texts.h"
#include "velmora/platform/file_system.h"
#include "velmora/platform/job_notices.h"

namespace VelmoraNative {

std::unique_ptr<EncodedOutputWriter> EncodedOutputWriter::Start(FilePointer file, size_t queueBytes, uint64_t job,
                                                                 RunAccount& account) {
    std::unique_ptr<EncodedOutputWriter> writer(new EncodedOutputWriter(std::move(file), queueBytes, job, account));
    try {
        writer->thread_ = std::thread([raw = writer.get()] { raw->Run(); });
    } catch (const std::system_error&) {
        writer->closed_ = true;  // no thread to end; the file closes with the writer
        return nullptr;
    }
    return writer;
}

EncodedOutputWriter::EncodedOutputWriter(FilePointer file, size_t queueBytes, uint64_t job, RunAccount& account)
    : file_(std::move(file)), queueLimit_(queueBytes), job_(job), account_(account) {}

EncodedOutputWriter::~EncodedOutputWriter() {
    if (!closed_) Close(true);
}

void EncodedOutputWriter::Put(const uint8_t* data, size_t bytes) {
    units_.Add(data, bytes, [this](std::vector<uint8_t>&& unit) { Queue(std::move(unit)); });
}

void EncodedOutputWriter::Queue(std::vector<uint8_t>&& unit) {
    bool startedDropping = false;
    {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ + unit.size() > queueLimit_ && !queue_.empty()) {
            startedDropping = !dropping_;
            dropping_ = true;
        } else {
            dropping_ = false;
            const bool batchFilled = queuedBytes_ < kBatchBytes && queuedBytes_ + unit.size() >= kBatchBytes;
            queuedBytes_ += unit.size();
            queue_.push_back(std::move(unit));
            if (batchFilled) wake_.notify_one();
            return;
        }
    }
    account_.Update([](RecordingAccount& account) { ++account.framesDropped; });
    if (startedDropping)
        EmitJobEvent(RecordingEventKind::FramesDropped, job_,
                     "The file has taken no data for longer than its write buffer holds; "
                     "MP3 frames are being dropped.");
}

void EncodedOutputWriter::Run() {
    std::vector<iovec> pieces;
    std::unique_lock lock(mutex_);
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
        // Several units a write. The data stays where it is: only this
        // thread removes units, and a deque's elements stay in place while
        // others are pushed at its back.
        pieces.clear();
        size_t offset = frontWritten_;
        for (auto unit = queue_.begin(); unit != queue_.end() && pieces.size() < kUnitsPerWrite; ++unit) {
            pieces.push_back({const_cast<uint8_t*>(unit->data()) + offset, unit->size() - offset});
            offset = 0;
        }
        lock.unlock();
        const long written = WriteToFile(file_.get(), pieces);
        const int error = written < 0 ? errno : 0;
        lock.lock();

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
        }
        if (startedFailing || recovered) {
            lock.unlock();
            Report(startedFailing, recovered, lastError_);
            lock.lock();
        }
        if (!failing_) continue;
        if (closing_ && std::chrono::steady_clock::now() >= giveUpAt_) {
            // The file ends with the last whole unit, not with part of one.
            if (frontWritten_ > 0) TruncateFile(file_.get(), fileBytes_ - frontWritten_);
            abandonedUnits_ = queue_.size();
            queue_.clear();
            queuedBytes_ = 0;
            frontWritten_ = 0;
            return;
        }
        // Not at every unit: a refusing disk is tried again after a while,
        // or at once when Close starts its grace period.
        wake_.wait_for(lock, kRetryInterval);
    }
}

void EncodedOutputWriter::Report(bool startedFailing, bool recovered, int error) {
    if (recovered) EmitJobEvent(RecordingEventKind::WriteRecovered, job_, "Writing the file works again.");
    if (!startedFailing) return;
    account_.Update([](RecordingAccount& account) { ++account.writeFailures; });
    EmitJobEvent(RecordingEventKind::WriteFailed, job_,
                 "Writing the file failed: " + SystemErrorText(error) +
                     ". The encoded audio is kept and written when the file takes data again.");
    ShowJobBox(RecordingEventKind::EncodingFailedBox, job_, kEncodingFailed);
}

bool EncodedOutputWriter::Close(bool discard) {
    if (closed_) return true;
    closed_ = true;
    if (!discard) units_.Finish([this](std::vector<uint8_t>&& unit) { Queue(std::move(unit)); });
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        giveUpAt_ = std::chrono::steady_clock::now() + kCloseGrace;
        discarding_ = discard;  // the writer's thread empties the queue: it may be writing its front
        wake_.notify_one();
    }
    thread_.join();

    const int closeError = CloseFile(file_.release());
    size_t abandoned = 0;
    int writeError = 0;
    {
        std::lock_guard lock(mutex_);
        abandoned = abandonedUnits_;
        writeError = lastError_;
    }
    if (discard) return true;
    if (abandoned == 0 && closeError == 0) return true;

    account_.Update([abandoned](RecordingAccount& account) {
        account.framesDropped += abandoned;
        account.fileComplete = false;
    });
    std::string text = abandoned > 0 ? "The end of the recording could not be written to the file (" +
                                           SystemErrorText(writeError) + "); the file is not complete."
                                     : "Closing the file failed (" + SystemErrorText(closeError) +
                                           "); the file may not be complete.";
    EmitJobEvent(RecordingEventKind::FileCloseFailed, job_, std::move(text));
    ShowJobBox(RecordingEventKind::Mp3FileFailedBox, job_, kMp3FileFailed);
    return false;
}

}  // namespace VelmoraNative
