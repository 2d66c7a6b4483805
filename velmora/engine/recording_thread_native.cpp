/*
 * Runs one recording from opening the back-end to closing it. Start opens the output first, since
 * that may change the format, then builds the capture buffer, its notifications and finally the
 * worker thread; a failure on the way leaves through FailStart. Stop goes the other way: it joins
 * the worker, drains the ring on the calling thread, then closes the output and the capture
 * objects. A non-null captureThread_, not the flag the host can write, marks a run that must be
 * stopped.
 */
#include "velmora/engine/recording_thread_native.h"

#include <atomic>

#include "velmora/engine/device_trouble.h"
#include "velmora/engine/error_texts.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/com.h"
#include "velmora/platform/events.h"
#include "velmora/platform/job_notices.h"
#include "velmora/platform/threads.h"

namespace VelmoraNative {
namespace {

constexpr int kLastDrainRounds = 8;

// The increment comes before the value is used, so the first job gets 1; the atomic keeps jobs
// built on different threads from sharing a number.
uint64_t NextJobId() {
    static std::atomic<uint64_t> lastId{0};
    return ++lastId;
}

}  // namespace

// Members are built in the order the class declares them, so jobId_ and account_ exist before the
// reporter takes them.
RecordingThreadNative::RecordingThreadNative()
    : jobId_(NextJobId()), deviceTrouble_(MakeDeviceTroubleReporter(jobId_, account_)) {
    // COM is counted per thread: the destructor's CoUninitialize pairs with this call and has to
    // run on the same thread.
    CoInitialize(nullptr);
    deviceInfo_ = std::make_unique<RecordingDeviceInformationNative>();
    waveFormat_.wFormatTag = WAVE_FORMAT_PCM;
    waveFormat_.nChannels = 2;
    waveFormat_.nSamplesPerSec = 44100;
    waveFormat_.wBitsPerSample = 16;
    waveFormat_.cbSize = 0;
    SetDetailsOfWAVEFORMATEX(waveFormat_);
}

RecordingThreadNative::~RecordingThreadNative() {
    Stop();
    CleanupDirectSound();
    CloseNotifyEvent();
    CoUninitialize();
}

bool RecordingThreadNative::InitializeLibrary(const std::string&) { return false; }
bool RecordingThreadNative::CloseLibrary() { return false; }
bool RecordingThreadNative::WriteLibrary(const uint8_t*, int32_t) { return false; }

std::u16string RecordingThreadNative::get_CapturingFileName() const {
    return AnsiToUtf16(capturingFileName_.c_str());
}

void RecordingThreadNative::set_DeviceIdentity(const GUID& id) {
    if (!isCapturing_) deviceInfo_->set_GUID(id);
}

std::u16string RecordingThreadNative::ToString() const { return AnsiToUtf16(reservationName_.c_str()); }

void RecordingThreadNative::CloseNotifyEvent() {
    if (notifyEvent_) {
        CloseHandle(notifyEvent_);
        notifyEvent_ = nullptr;
    }
}

// Called only while no worker exists, so the event can be closed without a join. The result is
// always false, for Start to return directly.
bool RecordingThreadNative::FailStart(bool libraryOpen) {
    isCapturing_ = false;
    CleanupDirectSound();
    CloseNotifyEvent();
    if (libraryOpen) {
        closingFailedStart_ = true;
        CloseLibrary();
        closingFailedStart_ = false;
    }
    return false;
}

bool RecordingThreadNative::Start(const std::string& FilenameFormat) {
    if (isCapturing_) return true;
    // A run whose flag the host cleared is still open: finish it first.
    if (captureThread_) Stop();
    isCapturing_ = true;
    // Comes after the Stop above, so the final figures of the earlier run cannot land in the new
    // account.
    account_.Reset();

    if (!InitializeLibrary(FilenameFormat)) {
        ShowJobBox(RecordingEventKind::LibraryInitFailedBox, jobId_, kLibraryInitFailed);
        return FailStart(false);
    }

    CleanupDirectSound();
    GUID device = deviceInfo_->get_GUID();
    if (FAILED(DirectSoundCaptureCreate(&device, &capture_, nullptr))) {
        ShowJobBox(RecordingEventKind::CaptureObjectFailedBox, jobId_, kCaptureObjectFailed);
        return FailStart(true);
    }

    // The sizes follow the format of this run.
    SetDetailsOfWAVEFORMATEX(waveFormat_);
    // An eighth of a second per block, in whole sample frames: 44100 Hz, 16-bit stereo gives
    // 176400 / 8 = 22050, cut to 22048 for 4-byte frames, and a ring of 16 blocks holds 352768
    // bytes. Slow formats are raised to 1024 before the rounding.
    uint32_t n = waveFormat_.nAvgBytesPerSec >> 3;
    if (n < 1024) n = 1024;
    n -= n % waveFormat_.nBlockAlign;
    notifySize_ = n;
    captureBufferSize_ = NUM_REC_NOTIFICATIONS * n;

    DSCBUFFERDESC description{};
    description.dwSize = sizeof(DSCBUFFERDESC);
    description.dwFlags = 0;
    description.dwBufferBytes = captureBufferSize_;
    description.dwReserved = 0;
    description.lpwfxFormat = &waveFormat_;
    description.dwFXCount = 0;
    description.lpDSCFXDesc = nullptr;
    if (FAILED(capture_->CreateCaptureBuffer(&description, &captureBuffer_, nullptr))) {
        ShowJobBox(RecordingEventKind::CaptureBufferFailedBox, jobId_, kCaptureBufferFailed);
        return FailStart(true);
    }
    // Registered before the buffer starts, so trouble is heard from the first moment of the run.
    SetCaptureHealthListener(captureBuffer_, deviceTrouble_.get());

    nextCaptureOffset_ = 0;
    CloseNotifyEvent();
    // An auto-reset event, initially unsignalled: one wake-up releases one wait. It has to exist
    // before InitNotifications, and DirectSound takes notification positions only while the buffer
    // is stopped.
    notifyEvent_ = CreateEventA(nullptr, false, false, nullptr);
    if (!notifyEvent_ || FAILED(InitNotifications())) {
        ShowJobBox(RecordingEventKind::NotificationsFailedBox, jobId_, kNotificationsFailed);
        return FailStart(true);
    }

    if (FAILED(captureBuffer_->Start(DSCBSTART_LOOPING))) {
        ShowJobBox(RecordingEventKind::CaptureStartFailedBox, jobId_, kCaptureStartFailed);
        return FailStart(true);
    }
    captureThread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CaptureFunction, this, 0, nullptr));
    if (!captureThread_) {
        captureBuffer_->Stop();
        ShowJobBox(RecordingEventKind::NotificationsFailedBox, jobId_, kNotificationsFailed);
        return FailStart(true);
    }
    return true;
}

// Must not run on the worker thread, which would then wait for itself forever. The flag is cleared
// before the event is set, so the woken worker finds it already false.
bool RecordingThreadNative::Stop() {
    bool runInProgress = captureThread_ != nullptr;
    isCapturing_ = false;
    // A flag the host set on an idle job: nothing exists to stop.
    if (!runInProgress) return true;

    // Wake the worker now rather than at the device's next notification, which
    // may never come from a device that stopped delivering.
    SetEvent(notifyEvent_);
    WaitForSingleObject(captureThread_, INFINITE);
    // The device stops before the drain, so the rounds below empty a ring that no longer fills
    // with new audio.
    if (captureBuffer_) captureBuffer_->Stop();
    // Silence the buffer still owes for audio it had no room for comes in
    // as each read frees room; a few rounds bound the time Stop may take.
    for (int round = 0; round < kLastDrainRounds && RecordCaptureData(this, true) == 0; ++round) {
    }
    // Only after the drain, which may still hand audio to the back-end.
    CloseLibrary();
    CleanupDirectSound();
    CloseHandle(captureThread_);
    captureThread_ = nullptr;
    CloseNotifyEvent();
    return true;
}

}  // namespace VelmoraNative
