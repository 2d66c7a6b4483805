// The capture stream of a recording job: format derivation, notification
// set-up, the worker loop, the data pump and the release of the capture
// objects.
#include "velmora/engine/error_texts.h"
#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/events.h"
#include "velmora/platform/job_notices.h"
#include "velmora/platform/threads.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {
// Upper limit of one wait in the worker loop: if a notification is missed, the buffer is still
// looked at, and a cleared `isCapturing_` noticed, after half a second.
constexpr uint32_t kWorkerWakeLimitMs = 500;
}  // namespace

// Bits, channels and sample rate must be filled in first, and the block size comes before the byte
// rate that uses it. 16-bit stereo at 44,100 Hz gives 4 bytes a frame and 176,400 bytes a second.
void RecordingThreadNative::SetDetailsOfWAVEFORMATEX(tWAVEFORMATEX& waveformat) {
    waveformat.nBlockAlign = static_cast<uint16_t>((waveformat.wBitsPerSample * waveformat.nChannels) / 8);
    waveformat.nAvgBytesPerSec = waveformat.nSamplesPerSec * waveformat.nBlockAlign;
}

// Goes from the notification interface to the buffer to the device, the reverse of how they depend
// on each other. The nulled pointers make a second call harmless and let RecordCaptureData return
// early.
void RecordingThreadNative::CleanupDirectSound() {
    if (notify_) {
        notify_->Release();
        notify_ = nullptr;
    }
    if (captureBuffer_) {
        captureBuffer_->Release();
        captureBuffer_ = nullptr;
    }
    if (capture_) {
        capture_->Release();
        capture_ = nullptr;
    }
}

HRESULT RecordingThreadNative::InitNotifications() {
    if (!captureBuffer_) return E_FAIL;
    HRESULT status = captureBuffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify_));
    if (FAILED(status)) return status;
    // Each position is the last byte of a block: with blocks of 4096 bytes, 4095, 8191 and so on.
    // All share one event, so a wake-up does not tell which block is full; the pump works that out
    // from the read position.
    for (int k = 1; k <= NUM_REC_NOTIFICATIONS; ++k) {
        positionNotify_[k - 1].dwOffset = static_cast<uint32_t>(k) * notifySize_ - 1;
        positionNotify_[k - 1].hEventNotify = notifyEvent_;
    }
    status = notify_->SetNotificationPositions(NUM_REC_NOTIFICATIONS, positionNotify_);
    return FAILED(status) ? status : S_OK;
}

unsigned RecordingThreadNative::CaptureFunction(void* ptr) {
    auto* job = static_cast<RecordingThreadNative*>(ptr);
    // The flag is tested again only after the pump, so a wake-up that finds it cleared still moves
    // the data waiting then.
    if (job->isCapturing_) {
        do {
            // Bounded: the worker never depends on any one wake-up arriving.
            WaitForSingleObject(job->notifyEvent_, kWorkerWakeLimitMs);
            RecordCaptureData(job);
        } while (job->isCapturing_);
    }
    OutputDebugStringA("endthreadex");
    // Ends the thread here, so no return statement follows.
    _endthreadex(0);
}

// Returns 0 only when everything taken was delivered; 1 means nothing to take as well as a
// failure.
int32_t RecordingThreadNative::RecordCaptureData(RecordingThreadNative* thread, bool lastDrain) {
    IDirectSoundCaptureBuffer* buffer = thread->captureBuffer_;
    if (!buffer) return 1;
    OutputDebugStringA("RecordCaptureData");

    uint32_t capturePosition = 0, readPosition = 0;
    if (FAILED(buffer->GetCurrentPosition(&capturePosition, &readPosition))) return 1;

    const uint32_t size = thread->captureBufferSize_;
    int32_t available = static_cast<int32_t>(readPosition) - static_cast<int32_t>(thread->nextCaptureOffset_);
    // The read position has wrapped past the end of the ring: with 16,384 bytes, reading at 2000
    // and continuing from 12,288 leaves 6096. Equal positions count as empty.
    if (available < 0) available += static_cast<int32_t>(size);
    // During the run only whole blocks; the last drain takes every whole frame
    // so that the end of the programme is kept.
    const int32_t unit = lastDrain ? thread->waveFormat_.nBlockAlign : static_cast<int32_t>(thread->notifySize_);
    // With blocks of 4096, those 6096 bytes are cut to 4096 and the other 2000 wait for a later
    // call; a last drain with 4-byte frames takes them all.
    if (unit > 0) available -= available % unit;
    if (available <= 0) return 1;

    void* piece1 = nullptr;
    void* piece2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    // A range that crosses the end of the ring comes back as two pieces, here 4096 bytes and then
    // 2000 from the start.
    if (FAILED(buffer->Lock(thread->nextCaptureOffset_, static_cast<uint32_t>(available), &piece1, &length1, &piece2,
                            &length2, 0)))
        return 1;
    OutputDebugStringA("Locked");
    TraceLine("Captured={0} BufferSize={1}", {length1, size});

    // Moves the cursor piece by piece, so a failure in the second keeps the first as delivered.
    // The failing path unlocks here and the successful one at the end, so the buffer is unlocked
    // once either way.
    auto deliver = [&](void* piece, uint32_t length) {
        if (!thread->WriteLibrary(static_cast<const uint8_t*>(piece), static_cast<int32_t>(length))) {
            ShowJobBox(RecordingEventKind::EncodingFailedBox, thread->jobId_, kEncodingFailed);
            // The piece stays waiting: the cursor does not move past it.
            buffer->Unlock(piece1, length1, piece2, length2);
            return false;
        }
        thread->nextCaptureOffset_ = (thread->nextCaptureOffset_ + length) % size;
        const double seconds = static_cast<double>(length) / thread->waveFormat_.nAvgBytesPerSec;
        thread->account_.Update([seconds](RecordingAccount& account) { account.secondsRecorded += seconds; });
        return true;
    };
    if (!deliver(piece1, length1)) return 1;
    if (piece2 && length2 > 0 && !deliver(piece2, length2)) return 1;
    buffer->Unlock(piece1, length1, piece2, length2);
    return 0;
}

}  // namespace VelmoraNative
