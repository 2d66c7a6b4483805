// The capture objects: a device (IDirectSoundCapture), its buffer
// (IDirectSoundCaptureBuffer over a CaptureRing) and the buffer's
// notification interface. Every operation first asks the back-end whether a
// fault is injected for it.
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "velmora/platform/capture/backend_source.h"
#include "velmora/platform/capture/capture_health.h"
#include "velmora/platform/capture/capture_ring.h"
#include "velmora/platform/capture/device_watch.h"
#include "velmora/platform/dsound.h"

namespace VelmoraNative {

const GUID IID_IDirectSoundNotify{0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};
const GUID IID_IDirectSoundCaptureBuffer{0xb0210782, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};

namespace {

// Each RefCounted constructor and destructor adjusts this, so a device, a buffer and a
// notification interface count as one each. It is atomic because objects may be created and
// released on different threads.
std::atomic<int> liveObjects{0};

// Reference counting shared by the three objects; the last Release deletes.
template <class Interface>
class RefCounted : public Interface {
public:
    RefCounted() { ++liveObjects; }
    // The interfaces' own destructors are protected and not virtual. This one is virtual so that
    // `delete this` in Release runs the derived destructor, which may have to stop a capture or
    // drop a held reference.
    virtual ~RefCounted() { --liveObjects; }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        // The count is kept in a local because the object may be gone by the return. The decrement
        // is atomic, so just one thread can see zero and delete.
        uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at 1: that reference belongs to whoever receives the new object, so the creating
    // functions call no AddRef.
    std::atomic<uint32_t> references_{1};
};

class CaptureBuffer;

class CaptureNotify final : public RefCounted<IDirectSoundNotify> {
public:
    explicit CaptureNotify(CaptureBuffer* buffer);
    ~CaptureNotify() override;
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

private:
    CaptureBuffer* buffer_;  // holds a reference
};

class CaptureBuffer final : public RefCounted<IDirectSoundCaptureBuffer> {
public:
    // The back-end is copied into backend_ first and moved into watch_ afterwards; this relies on
    // the members' declaration order, as does passing the already built ring_ to watch_.
    CaptureBuffer(std::shared_ptr<CaptureBackend> backend, const GUID& id, std::unique_ptr<CaptureStream> stream,
                  const tWAVEFORMATEX& format, const CaptureFormat& streamFormat, uint32_t size, size_t period)
        : backend_(backend), format_(format), ring_(size, format.nBlockAlign),
          watch_(ring_, std::move(backend), id, streamFormat, period, std::move(stream)) {}
    // Runs before the members are destroyed, so releasing the last reference to a capturing buffer
    // stops it while ring and watch still exist.
    ~CaptureBuffer() override { StopCapture(); }

    HRESULT Fault(CaptureOperation op) { return backend_->InjectedFault(op); }
    CaptureRing& Ring() { return ring_; }
    bool Capturing() const { return capturing_; }
    DeviceWatch& Watch() { return watch_; }

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return DSERR_INVALIDPARAM;
        *object = nullptr;
        // Asked before the identity is examined, so this fault also fails a request for the
        // buffer's own interface.
        if (HRESULT fault = Fault(CaptureOperation::QueryNotify); FAILED(fault)) return fault;
        if (iid == IID_IDirectSoundNotify) {
            // The new object starts with the caller's one reference, and its constructor takes a
            // further one on this buffer.
            auto* notify = new (std::nothrow) CaptureNotify(this);
            if (!notify) return E_OUTOFMEMORY;
            *object = static_cast<IDirectSoundNotify*>(notify);
            return S_OK;
        }
        if (iid == IID_IDirectSoundCaptureBuffer) {
            AddRef();
            *object = static_cast<IDirectSoundCaptureBuffer*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
        if (HRESULT fault = Fault(CaptureOperation::GetCurrentPosition); FAILED(fault)) return fault;
        // A caller may ask for just one of the cursors; only two null pointers are refused.
        if (!capture && !read) return DSERR_INVALIDPARAM;
        ring_.Positions(capture, read);
        return S_OK;
    }

    HRESULT GetFormat(tWAVEFORMATEX* format, uint32_t sizeAllocated, uint32_t* sizeWritten) override {
        // With a null format the allocated size is ignored and only sizeWritten is filled, so a
        // caller can ask for the size first.
        if (format && sizeAllocated < sizeof(tWAVEFORMATEX)) return DSERR_INVALIDPARAM;
        if (format) *format = format_;
        if (sizeWritten) *sizeWritten = sizeof(tWAVEFORMATEX);
        return S_OK;
    }

    // The looping bit is reported only while capturing, since looping_ keeps its last value after
    // a stop. A looping capture gives 0x1 | 0x2 = 3, a stopped buffer 0.
    HRESULT GetStatus(uint32_t* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = capturing_ ? (DSCBSTATUS_CAPTURING | (looping_ ? DSCBSTATUS_LOOPING : 0)) : 0;
        return S_OK;
    }

    HRESULT Lock(uint32_t offset, uint32_t bytes, void** piece1, uint32_t* length1, void** piece2,
                 uint32_t* length2, uint32_t) override {
        if (HRESULT fault = Fault(CaptureOperation::Lock); FAILED(fault)) return fault;
        return ring_.Lock(offset, bytes, piece1, length1, piece2, length2);
    }

    HRESULT Unlock(void* piece1, uint32_t length1, void* piece2, uint32_t length2) override {
        // Unlike the other operations, a fault does not return at once here; it is reported after
        // the ring has been unlocked.
        HRESULT fault = Fault(CaptureOperation::Unlock);
        ring_.Unlock(piece1, length1, piece2, length2);  // never leave a range held
        return FAILED(fault) ? fault : S_OK;
    }

    HRESULT Start(uint32_t flags) override {
        if (HRESULT fault = Fault(CaptureOperation::Start); FAILED(fault)) return fault;
        // A second Start succeeds without reading its flags, so the looping state of the running
        // capture stays as it was.
        if (capturing_) return S_OK;
        looping_ = (flags & DSCBSTART_LOOPING) != 0;
        // The ring must be running before the watch can deliver data into it. If the watch fails
        // to start this is undone and capturing_ stays false, so Start can be tried again.
        ring_.SetRunning(true);
        HRESULT started = watch_.Start();
        if (FAILED(started)) {
            ring_.SetRunning(false);
            return started;
        }
        capturing_ = true;
        return S_OK;
    }

    HRESULT Stop() override {
        // A fault here leaves the capture running. The destructor calls StopCapture directly, so
        // no injected fault can keep it from stopping.
        if (HRESULT fault = Fault(CaptureOperation::Stop); FAILED(fault)) return fault;
        StopCapture();
        return S_OK;
    }

private:
    void StopCapture() {
        if (!capturing_) return;
        // A producer waiting for room lets go; what the device captured up to
        // now still reaches the ring while the stream stops.
        ring_.BeginStop();
        watch_.Stop();
        // Cleared only after the watch has stopped, because data may still arrive until then.
        ring_.SetRunning(false);
        capturing_ = false;
    }

    std::shared_ptr<CaptureBackend> backend_;
    tWAVEFORMATEX format_;
    CaptureRing ring_;
    // Declared after the ring it writes into, so that it goes first.
    DeviceWatch watch_;
    // Start, Stop and GetStatus come from the engine's threads one at a time.
    std::atomic<bool> capturing_{false};
    std::atomic<bool> looping_{false};
};

// The reference keeps the buffer alive, and a running capture going, even after the client has
// released its own buffer pointer. If this object holds the last reference, its destructor deletes
// the buffer and so stops the capture.
CaptureNotify::CaptureNotify(CaptureBuffer* buffer) : buffer_(buffer) { buffer_->AddRef(); }
CaptureNotify::~CaptureNotify() { buffer_->Release(); }

// Answers for its own interface only; the buffer cannot be reached back through it.
HRESULT CaptureNotify::QueryInterface(const GUID& iid, void** object) {
    if (!object) return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (iid == IID_IDirectSoundNotify) {
        AddRef();
        *object = static_cast<IDirectSoundNotify*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CaptureNotify::SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) {
    if (HRESULT fault = buffer_->Fault(CaptureOperation::SetNotificationPositions); FAILED(fault)) return fault;
    // Neither count nor positions is checked here; once the buffer is stopped, the ring's result
    // is the answer.
    if (buffer_->Capturing()) return DSERR_INVALIDCALL;
    return buffer_->Ring().SetNotifications(positions, count);
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs nBlockAlign 2
// * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400. A valid format thus has a block size of at
// least 1, which the caller divides by.
bool FormatIsValid(const tWAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

class CaptureDevice final : public RefCounted<IDirectSoundCapture> {
public:
    CaptureDevice(std::shared_ptr<CaptureBackend> backend, const GUID& id) : backend_(std::move(backend)), id_(id) {}

    HRESULT QueryInterface(const GUID&, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* description, IDirectSoundCaptureBuffer** buffer,
                                IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The output is already null at this point, so every later failure leaves the caller with
        // a null buffer.
        if (HRESULT fault = backend_->InjectedFault(CaptureOperation::CreateBuffer); FAILED(fault)) return fault;
        if (outer || !description || description->dwSize != sizeof(DSCBUFFERDESC) || !description->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        const tWAVEFORMATEX& format = *description->lpwfxFormat;
        if (!FormatIsValid(format)) return DSERR_BADFORMAT;
        uint32_t size = description->dwBufferBytes;
        // The ring must hold whole sample blocks: with 4-byte blocks 17640 bytes pass, while 17642
        // leave a remainder of 2 and are refused.
        if (size == 0 || size % format.nBlockAlign != 0) return DSERR_INVALIDPARAM;

        CaptureFormat streamFormat{format.nChannels, format.nSamplesPerSec, format.wBitsPerSample};
        std::unique_ptr<CaptureStream> stream;
        const size_t period = DefaultPeriodBytes(size, format.nBlockAlign);
        // The stream is opened before the buffer exists, so a device that cannot be opened leaves
        // no object behind. The same period goes to the back-end and to the buffer's watch.
        HRESULT opened = backend_->Open(id_, streamFormat, period, stream);
        if (FAILED(opened)) return opened;
        // A back-end that reports success without a stream is treated as a failure, so a
        // CaptureBuffer is never built on a null stream.
        if (!stream) return E_FAIL;
        auto* created =
            new (std::nothrow) CaptureBuffer(backend_, id_, std::move(stream), format, streamFormat, size, period);
        if (!created) return DSERR_OUTOFMEMORY;
        *buffer = created;
        return S_OK;
    }

private:
    // Each buffer takes its own share of the back-end and is given the identity, so it can outlive
    // the device that created it.
    std::shared_ptr<CaptureBackend> backend_;
    GUID id_;
};

}  // namespace

HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** capture, IUnknown* outer) {
    if (!capture) return DSERR_INVALIDPARAM;
    *capture = nullptr;
    if (outer) return DSERR_INVALIDPARAM;
    GUID id = device ? *device : GUID_NULL;
    auto backend = BackendForDevice(id);
    if (HRESULT fault = backend->InjectedFault(CaptureOperation::CreateCapture); FAILED(fault)) return fault;
    // Only presence is checked here; no stream is opened until CreateCaptureBuffer.
    if (!backend->HasDevice(id)) return DSERR_NODRIVER;
    auto* created = new (std::nothrow) CaptureDevice(std::move(backend), id);
    if (!created) return DSERR_OUTOFMEMORY;
    *capture = created;
    return S_OK;
}

HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
    if (!callback) return DSERR_INVALIDPARAM;
    auto backend = BackendForListing();
    if (HRESULT fault = backend->InjectedFault(CaptureOperation::Enumerate); FAILED(fault)) return fault;
    // Name and devices are held in locals for the whole enumeration, which keeps the c_str()
    // pointers valid during each callback.
    std::string module = backend->Name();
    auto devices = backend->Devices();
    // Done before any early return below, so the list is noted even without a default device or
    // when the callback stops at once.
    NoteListedDevices(*backend, devices);
    if (!backend->HasDevice(GUID_NULL)) return S_OK;  // no default device: nothing to list
    std::string defaultDescription = backend->DefaultDescription();
    if (!callback(nullptr, defaultDescription.c_str(), module.c_str(), context)) return S_OK;
    for (auto& device : devices) {
        // The callback takes a non-const pointer; it gets a copy, so writing through it cannot
        // alter the list.
        GUID id = device.id;
        if (!callback(&id, device.description.c_str(), module.c_str(), context)) break;
    }
    return S_OK;
}

int LiveCaptureObjectCount() { return liveObjects.load(); }

HRESULT SetCaptureHealthListener(IDirectSoundCaptureBuffer* buffer, CaptureHealthListener* listener) {
    // The cast gives null for a null pointer or another implementation of the interface, and both
    // are refused. The listener can be changed only while the buffer is stopped.
    auto* ours = dynamic_cast<CaptureBuffer*>(buffer);
    if (!ours || ours->Capturing()) return DSERR_INVALIDPARAM;
    ours->Watch().SetListener(listener);
    return S_OK;
}

}  // namespace VelmoraNative
